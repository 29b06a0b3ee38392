;; args: -a -f bin
;; exit: 1
;; no-output
; Integers cannot fill the wide elements, and a DB byte cannot be relocated.
here:   dq 5                    ;! error: integer supplied to a DQ instruction
        dt 5                    ;! error: integer supplied to a DT instruction
        db here                 ;! error: one-byte relocation attempted
