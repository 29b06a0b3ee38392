; average.asm: functions for a 64-bit Linux C program.  They are
; position-independent, so gcc can link them into its default PIE.
;   vekt -f elf64 average.asm -o average.o
;   gcc main.c average.o -o average
;   ./average

        default rel                     ; [name] is RIP-relative
        global average:function
        global report:function
        global calls:data 8
        extern printf

        section .note.GNU-stack         ; no executable stack

        section .text
; long average(const long *values, long count): the mean, rounded toward
; zero; 0 for no values.  The arguments come in RDI and RSI.
average:
        inc qword [calls]
        xor eax, eax
        test rsi, rsi
        jz .done
        mov rcx, rsi
.add:   add rax, [rdi + rcx*8 - 8]
        dec rcx
        jnz .add
        cqo                             ; RDX:RAX = the sum, signed
        idiv rsi
.done:  ret

; void report(const char *name, long value): prints "name: value".
report:
        sub rsp, 8                      ; the call needs RSP 16-byte aligned
        mov rdx, rsi
        mov rsi, rdi
        lea rdi, [format]
        xor eax, eax                    ; printf: no vector registers used
        call printf wrt ..plt
        add rsp, 8
        ret

        section .data
calls:  dq 0                            ; counts the calls of average

        section .rodata
format: db "%s: %ld", 10, 0
