; sum.asm: int sum_array(const int *values, int count), for C programs
; built with gcc -m32 (cdecl: arguments on the stack, result in eax).
;   vekt -f elf sum.asm -o sum.o
;   gcc -m32 sum-main.c sum.o -o sum
;   ./sum

        global sum_array:function

        ; An empty note section tells the linker the stack need not be
        ; executable (without it, ld warns).
        section .note.GNU-stack noalloc noexec nowrite progbits

        section .text
sum_array:
        push ebp
        mov ebp, esp
        mov edx, [ebp + 8]      ; values
        mov ecx, [ebp + 12]     ; count
        xor eax, eax
        jecxz .done
.next:  add eax, [edx]
        add edx, 4
        loop .next
.done:  pop ebp
        ret
