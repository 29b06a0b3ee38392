;; args: -a
; A repeated EXTERN declares the name once: no redefinition.
        [extern foo]
        [EXTERN foo]
        nop                     ;= 90
