; hello.asm: a 64-bit Linux program without the C library, which talks
; to the kernel with the syscall instruction.
;   vekt -f elf64 hello.asm -o hello.o
;   ld hello.o -o hello
;   ./hello

        global _start

        section .note.GNU-stack

        section .text
_start: mov eax, 1                      ; write(1, message, length)
        mov edi, 1                      ; (a 32-bit register clears the
        lea rsi, [rel message]          ; upper half of its 64-bit one)
        mov edx, length
        syscall
        mov eax, 60                     ; exit(0)
        xor edi, edi
        syscall

        section .rodata
message db "Hello from a 64-bit ELF program!", 10
length  equ $ - message
