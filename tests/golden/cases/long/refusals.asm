;; args: -f bin
;; exit: 1
;; no-output
; Forms 64-bit mode does not have: their opcodes are gone or mean something
; else (63h is movsxd, 40h-4Fh are REX, 0Fh 05h and 07h syscall and sysret).
        bits 64
        aaa                     ;! error: instruction not supported in 64-bit mode
        aad                     ;! error: instruction not supported in 64-bit mode
        aad 10                  ;! error: instruction not supported in 64-bit mode
        aam                     ;! error: instruction not supported in 64-bit mode
        aas                     ;! error: instruction not supported in 64-bit mode
        daa                     ;! error: instruction not supported in 64-bit mode
        das                     ;! error: instruction not supported in 64-bit mode
        bound eax, [rbx]        ;! error: instruction not supported in 64-bit mode
        into                    ;! error: instruction not supported in 64-bit mode
        lds eax, [rbx]          ;! error: instruction not supported in 64-bit mode
        les eax, [rbx]          ;! error: instruction not supported in 64-bit mode
        pusha                   ;! error: instruction not supported in 64-bit mode
        popad                   ;! error: instruction not supported in 64-bit mode
        push cs                 ;! error: instruction not supported in 64-bit mode
        push ds                 ;! error: instruction not supported in 64-bit mode
        pop es                  ;! error: instruction not supported in 64-bit mode
        pop ss                  ;! error: instruction not supported in 64-bit mode
        salc                    ;! error: instruction not supported in 64-bit mode
        arpl [rbx], ax          ;! error: instruction not supported in 64-bit mode
        jmp 0x10:0x20           ;! error: instruction not supported in 64-bit mode
        call 0x10:0x20          ;! error: instruction not supported in 64-bit mode
        jmp word there          ;! error: instruction not supported in 64-bit mode
        call word there         ;! error: instruction not supported in 64-bit mode
        jcxz there              ;! error: instruction not supported in 64-bit mode
        push eax                ;! error: instruction not supported in 64-bit mode
        pop dword [rbx]         ;! error: instruction not supported in 64-bit mode
        jmp eax                 ;! error: instruction not supported in 64-bit mode
        mov eax, cr0            ;! error: instruction not supported in 64-bit mode
        loadall                 ;! error: instruction not supported in 64-bit mode
        loadall286              ;! error: instruction not supported in 64-bit mode
there:
