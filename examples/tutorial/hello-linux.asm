; hello-linux.asm: a Linux program without the C library.  It writes a
; line with the write system call and exits with status 0.
;   vekt -f elf hello-linux.asm -o hello-linux.o
;   ld -m elf_i386 hello-linux.o -o hello-linux
;   ./hello-linux

        global _start           ; the entry point ld looks for

        section .text
_start: mov eax, 4              ; sys_write
        mov ebx, 1              ; file descriptor 1: standard output
        mov ecx, message
        mov edx, message_length
        int 80h

        mov eax, 1              ; sys_exit
        xor ebx, ebx            ; status 0
        int 80h

        section .data
message db "Hello from a Linux ELF program!", 10
message_length equ $ - message
