;; args: -f klx
;; exit: 1
;; no-output
; Output the format cannot hold, found in the final pass.
        [section .bss]
        db 1                    ;! error: BSS segments may not be initialised
        [section .text]
        dw 5 wrt 1234h          ;! error: WRT not supported by klx output format
        call 1234h              ;! error: relative call to absolute address not supported by klx output format
        [absolute 0]
        db 1                    ;! error: attempt to assemble code in ABSOLUTE space
