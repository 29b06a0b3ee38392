;; args: -a
        [section .bss]
count:  resw 1
        [section .data]
msg:    db 'hi'
        [section .text]
        mov ax, [count]
        mov dx, msg
; .text 6 bytes, .data at 8 (2 bytes), .bss at 12.
;; output-hex:
;;| A1 0C 00  BA 08 00  00 00  68 69
