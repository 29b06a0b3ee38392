; squares.asm: a Linux program with debug information for gdb.  It adds
; up the squares of a table's numbers and exits with the sum as status.
;   vekt -f elf -g squares.asm -o squares.o
;   ld -m elf_i386 squares.o -o squares
;   ./squares
;   gdb -batch -x squares.gdb ./squares

        global _start
        global sum_squares:function

        section .note.GNU-stack noalloc noexec nowrite progbits

        section .data
table:  dd 1, 2, 3, 4
count   equ ($ - table) / 4
total:  dd 0

        section .text
_start: mov esi, table
        mov ecx, count
        call sum_squares
        mov [total], eax
        mov ebx, eax            ; the exit status: 30
        mov eax, 1              ; Linux: exit
        int 80h

%include "square.inc"
