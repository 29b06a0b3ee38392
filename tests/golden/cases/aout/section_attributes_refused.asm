;; args: -f aout -a
;; exit: 1
;; no-output
; Only the three bare section names exist; attributes make a name unknown.
        [section .text align=16]        ;! error: segment name `.text align=16' not recognised
        [section .data]
        [section .rodata]               ;! error: segment name `.rodata' not recognised
