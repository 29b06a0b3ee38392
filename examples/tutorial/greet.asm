; greet.asm: a DOS .COM program.  It prints a greeting three times,
; numbering the lines, and ends with exit status 0.
;   vekt -f bin greet.asm -o greet.com
;   dosbox greet.com

        org 100h                ; DOS loads a .COM program at offset 100h

%define REPEATS 3

; print TEXT: DOS function 9 writes the "$"-terminated text at DS:DX.
%macro print 1
        mov dx, %1
        mov ah, 9
        int 21h
%endmacro

start:  mov cx, REPEATS
.again: mov al, REPEATS + '1'
        sub al, cl              ; '1', '2', '3'
        mov [number], al
        print number
        print greeting
        loop .again

        mov ax, 4C00h           ; DOS: exit with status 0
        int 21h

        section .data
number   db "0. $"
greeting db "Hello from vekt!", 13, 10, "$"
