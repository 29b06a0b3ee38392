;; args: -f bin
; DEFAULT REL makes a bare address RIP-relative, except under fs: and gs:
; and where abs is written; the displacement counts from the end of the
; whole instruction, so an immediate after it moves the end.
        bits 64
        default rel
        mov eax, [x]            ;= 8B 05 4C 00 00 00
        mov eax, [abs 0x1234]   ;= 8B 04 25 34 12 00 00
        mov eax, [fs:0x10]      ;= 64 8B 04 25 10 00 00 00
        mov rax, [rel gs:x]     ;= 65 48 8B 05 35 00 00 00
        mov dword [x], 5        ;= C7 05 2B 00 00 00 05 00 00 00
        cmp byte [x], 1         ;= 80 3D 24 00 00 00 01
        imul eax, [x], 0x12345  ;= 69 05 1A 00 00 00 45 23 01 00
        mov eax, [rip+0x20]     ;= 8B 05 20 00 00 00
        default abs
        lea rsi, [rel x]        ;= 48 8D 35 0D 00 00 00
        mov eax, [0x1234]       ;= 8B 04 25 34 12 00 00
        mov eax, [rel x]        ;= 8B 05 00 00 00 00
x:      dq x                    ;= 52 00 00 00 00 00 00 00
