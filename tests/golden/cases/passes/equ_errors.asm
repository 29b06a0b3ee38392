;; args: -a
;; exit: 1
;; no-output
        equ 5                   ;! error: EQU not preceded by label
bad     equ 1, 2                ;! error: bad syntax for EQU
; EQU values must be known in the first pass.
later   equ after - 1       ;! error: symbol `after' not defined before use
after:
