;; args: -a -f bin
        [bits 16]
; bp alone has no mod-0 form: it takes a zero byte displacement.
        mov ax, [bp]            ;= 8B 46 00
        mov ax, [bx]            ;= 8B 07
        mov ax, [si+bx]         ;= 8B 00
        mov ax, [di+bp]         ;= 8B 03
        mov ax, [bp+si+200h]    ;= 8B 82 00 02
        mov ax, [bx-80h]        ;= 8B 47 80
        mov ax, [bx+80h]        ;= 8B 87 80 00
        mov bx, [1234h]         ;= 8B 1E 34 12
        mov ax, [byte bx]       ;= 8B 47 00
        mov ax, [word bx]       ;= 8B 87 00 00
; 32-bit registers in 16-bit code take the address-size prefix.
        mov ax, [eax]           ;= 67 8B 00
        mov ax, [ebp]           ;= 67 8B 45 00
        mov ax, [esp]           ;= 67 8B 04 24
        mov bx, [dword 1234h]   ;= 67 8B 1D 34 12 00 00
        [bits 32]
        mov eax, [ebp]          ;= 8B 45 00
        mov eax, [esp]          ;= 8B 04 24
        mov eax, [esp+4]        ;= 8B 44 24 04
; A lone scaled index is split into base plus index where that is shorter.
        mov eax, [eax*2]        ;= 8B 04 00
        mov eax, [ecx*3]        ;= 8B 04 49
        mov eax, [ecx*5]        ;= 8B 04 89
        lea eax, [eax*9]        ;= 8D 04 C0
        mov eax, [esi*4]        ;= 8B 04 B5 00 00 00 00
        mov eax, [nosplit eax*2] ;= 8B 04 45 00 00 00 00
        mov eax, [nosplit eax]  ;= 8B 04 05 00 00 00 00
        mov eax, [eax+eax]      ;= 8B 04 00
; esp cannot be an index, so it becomes the base.
        mov eax, [esp*1+eax]    ;= 8B 04 04
        mov eax, [eax+esp]      ;= 8B 04 04
; Of two registers the first written is the base, unless it is scaled.
        mov eax, [eax+ebx]      ;= 8B 04 18
        mov eax, [ebx+eax]      ;= 8B 04 03
        mov eax, [eax*1+ebx]    ;= 8B 04 03
        mov eax, [ebp+esi*4+8]  ;= 8B 44 B5 08
        mov eax, [byte eax]     ;= 8B 40 00
        mov eax, [dword eax+1]  ;= 8B 80 01 00 00 00
        mov ebx, [1234h]        ;= 8B 1D 34 12 00 00
        mov eax, [bx]           ;= 67 8B 07
        mov ebx, [word 1234h]   ;= 67 8B 1E 34 12
; A displacement not known in the first pass is sized full width.
        mov eax, [ebx+later]    ;= 8B 83 04 00 00 00
later   equ 4
