;; args: -a
; Five bytes of .text, then .data aligned to 4: three bytes of padding.
        mov ax, var
        nop
        nop
        [section .data]
var:    dw 1234h
;; output-hex:
;;| B8 08 00 90 90  00 00 00  34 12
