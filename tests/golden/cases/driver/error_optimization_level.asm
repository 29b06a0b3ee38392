;; -Ox is rejected; the level message owes no usage hint.
;; args: -O2 -Ox {src}
;; exit: 1
;; stderr:
;;| vekt: fatal: command line optimization level must be 'v', 0..3 or <nn>
