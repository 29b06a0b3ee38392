; demo.asm: the listing of a small .COM program.
;   vekt -f bin demo.asm -o demo.com -l demo.lst
%macro exit 1
        mov ax, 4C00h + %1
        int 21h
%endmacro
%imacro quiet 0.nolist
        nop
%endmacro
        org 100h
start:  mov dx, message
        call print
        quiet
        exit 0
print:  mov ah, 9
        int 21h
        ret
stars:  times 4 db '*'
message db "A listing shows the bytes of every line.", 13, 10, "$"
        section .bss
buffer  resb 32
