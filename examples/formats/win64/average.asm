; average.asm: functions for a 64-bit Windows C program, built with the
; MinGW-w64 tools.
;   vekt -f win64 average.asm -o average.obj
;   x86_64-w64-mingw32-gcc main.c average.obj -o average.exe
;   wine average.exe

        default rel                     ; [name] is RIP-relative
        global average
        global report
        global calls
        extern printf

        section .text
; long long average(const long long *values, long long count): the mean,
; rounded toward zero; 0 for no values.  The arguments come in RCX and
; RDX.  A leaf function that leaves RSP alone needs no unwind data.
average:
        inc qword [calls]
        mov r8, rdx
        xor eax, eax
        test r8, r8
        jz .done
        mov r9, r8
.add:   add rax, [rcx + r9*8 - 8]
        dec r9
        jnz .add
        cqo                             ; RDX:RAX = the sum, signed
        idiv r8
.done:  ret

; void report(const char *name, long long value): prints "name: value".
report:
        sub rsp, 40                     ; 32 bytes of shadow space for
                                        ; printf, and RSP 16-byte aligned
        mov r8, rdx
        mov rdx, rcx
        lea rcx, [format]
        call printf
        add rsp, 40
        ret
report_end:

        section .data
calls:  dq 0                            ; counts the calls of average
format: db "%s: %lld", 10, 0

; Unwind data for report, which moves RSP: a function table entry
; (image-relative start, end and unwind information) ...
        section .pdata data
        dd report wrt ..imagebase, report_end wrt ..imagebase
        dd report_unwind wrt ..imagebase
; ... and the unwind information: version 1, a 4-byte prologue, one
; code, no frame register; the code says that the instruction ending at
; offset 4 allocated (4 + 1) * 8 = 40 bytes (UWOP_ALLOC_SMALL, 2).
        section .xdata data
report_unwind:
        db 1, 4, 1, 0
        db 4, 4 << 4 | 2
        dw 0                            ; codes are padded to an even count
