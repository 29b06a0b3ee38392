; main.asm: the first module of a DOS .COM program linked by ld86.
;   vekt -f as86 main.asm -o main.o
;   vekt -f as86 print.asm -o print.o
;   ld86 -0 -d -T0x100 -o hello.com main.o print.o
;   dosbox hello.com

        global _main            ; ld86 wants a start symbol _main
        extern print

        section .text
_main:  mov si, first
        call print
        mov si, second
        call print
        mov ax, 4C00h
        int 21h

        section .data
first   db "Hello from two as86 objects,", 13, 10, 0
second  db "linked by ld86.", 13, 10, 0
