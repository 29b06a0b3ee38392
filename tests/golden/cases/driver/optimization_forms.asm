;; Accepted -O forms: a separate level, 'v', '+', several digits.
;; args: -O 3 -Ov -O+ -O12 -O0v -a -e {src} -o {out}
;; stderr:
