; banner.asm: a DOS .COM program in three sections.  It copies a text
; that INCBIN takes from banner.txt into a buffer in .bss, turns it to
; upper case and prints it.
;   vekt -f bin banner.asm -o banner.com
;   dosbox banner.com

        org 100h

        section .text
        cld
        mov si, banner
        mov di, buffer
        mov cx, banner_length
copy:   lodsb
        cmp al, 'a'
        jb .keep
        cmp al, 'z'
        ja .keep
        sub al, 'a' - 'A'
.keep:  stosb
        loop copy
        mov byte [di], '$'      ; DOS function 9 stops at '$'

        mov dx, buffer
        mov ah, 9
        int 21h
        mov ax, 4C00h
        int 21h

        section .data align=16
banner: incbin "banner.txt"
banner_length equ $ - banner

        section .bss
buffer: resb banner_length + 1
