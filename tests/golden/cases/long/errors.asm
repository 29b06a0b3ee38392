;; args: -f bin
;; exit: 1
;; no-output
; The high byte registers have no encoding beside a REX prefix; 64-bit mode
; has no 16-bit addressing; rip is only a base.
        bits 64
        mov ah, sil             ;! error: cannot use high byte register in an instruction that needs REX
        add ah, [r8]            ;! error: cannot use high byte register in an instruction that needs REX
        mov r9b, bh             ;! error: cannot use high byte register in an instruction that needs REX
        o64 mov ah, 1           ;! error: cannot use high byte register in an instruction that needs REX
        mov ax, [bx]            ;! error: 16-bit addressing is not supported in 64-bit mode
        mov ax, [word 5]        ;! error: 16-bit addressing is not supported in 64-bit mode
        mov eax, [rip+rax]      ;! error: invalid effective address
        mov eax, [rax+ecx]      ;! error: invalid effective address
        mov rax, rip            ;! error: invalid operand type
        add eax, [qword 5]      ;! error: invalid effective address
        mov ax, [r8w]           ;! error: register `r8w' cannot take part in an expression
