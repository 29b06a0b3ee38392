;; args: -a -f bin
; Written prefixes come first, in source order; the operand- and address-size
; bytes a form needs follow where its program places them.
        [bits 32]
        mov [bx], ax            ;= 66 67 89 07
        mov ax, [word 1234h]    ;= 67 66 A1 34 12
; A segment in the brackets joins the written prefixes.
        mov ax, [ds:bx]         ;= 3E 66 67 8B 07
        es mov ax, [bx]         ;= 26 66 67 8B 07
        mov al, [fs:1234h]      ;= 64 A0 34 12 00 00
        a16 o16 lodsb           ;= 67 66 AC
        o16 a16 lodsb           ;= 66 67 AC
        rep movsw               ;= F3 66 A5
        lock add [ebx], eax     ;= F0 01 03
        lock add [bx], ax       ;= F0 66 67 01 07
        repne scasb             ;= F2 AE
        [bits 16]
        mov eax, [fs:esi]       ;= 64 66 67 8B 06
        gs mov [di], eax        ;= 65 66 89 05
        mov al, [es:1234h]      ;= 26 A0 34 12
        rep movsd               ;= F3 66 A5
        lock inc word [bx]      ;= F0 FF 07
; The prefix naming the current size produces nothing.
        o16 mov ax, bx          ;= 89 D8
        a32 o32 lodsb           ;= 67 66 AC
        rep                             ; prefixes alone assemble to nothing
        lock
