;; args: -a
        [org 0x100]
        mov ax, var
        [section .data align=16]
var:    db 1
;; output-hex:
;;| B8 10 01  00 00 00 00 00 00 00 00 00 00 00 00 00  01
