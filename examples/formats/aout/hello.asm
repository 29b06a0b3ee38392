; hello.asm: 16-bit DOS code in a Linux a.out object.  The DJGPP build
; of GNU ld reads a.out objects; with the script com.ld it writes a .COM.
;   vekt -f aout hello.asm -o hello.o
;   i586-pc-msdosdjgpp-ld -T com.ld hello.o -o hello.com
;   dosbox hello.com

        bits 16                 ; a.out sections start in 32-bit mode
        global start

        section .text
start:  mov dx, message         ; a 16-bit relocation against .data
        mov ah, 9
        int 21h
        mov ax, 4C00h
        int 21h

        section .data
message db "Hello from an a.out object!", 13, 10, "$"
