;; args: -f elf
;; exit: 1
;; no-output
        [absolute 0]
buf:    resb 16                         ; reservations are fine here
        nop                             ;! error: attempt to assemble code in [ABSOLUTE] space
