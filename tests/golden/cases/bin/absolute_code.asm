;; args: -a
;; exit: 1
;; no-output
        [absolute 0]
        nop                     ;! error: attempt to assemble code in [ABSOLUTE] space
