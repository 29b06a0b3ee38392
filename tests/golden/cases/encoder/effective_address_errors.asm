;; args: -a -f bin
;; exit: 1
;; no-output
        [bits 32]
        mov eax, [esp*2]        ;! error: invalid effective address
        mov eax, [eax*3+ebx]    ;! error: invalid effective address
        mov eax, [ax+ebx]       ;! error: invalid effective address
        mov eax, [word eax]     ;! error: invalid effective address
        [bits 16]
        mov ax, [si+di]         ;! error: invalid effective address
        mov ax, [bp+bp]         ;! error: invalid effective address
        mov ax, [bx+bp]         ;! error: invalid effective address
        mov ax, [si*2]          ;! error: invalid effective address
        mov ax, [dword bx]      ;! error: invalid effective address
