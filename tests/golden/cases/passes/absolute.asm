;; args: -a
; Labels in absolute space are plain numbers (ORG does not move them); a
; reservation advances the absolute offset.
        [org 0x200]
        [absolute 0x100]
here    equ $
x:      resb 4
y:      resw 1
        [section .text]
        mov ax, here            ;= B8 00 01
        mov bx, x               ;= BB 00 01
        mov cx, y               ;= B9 04 01
        mov dx, code            ;= BA 0C 02
code:   nop                     ;= 90
