;; A million repetitions of a one-line body complete (the body is copied
;; once per repetition, never accumulated).
;; args: -f bin {src} -o {out}
%assign n 0
%rep 1000000
%assign n n+1
%endrep
dd n            ;= 40 42 0F 00
