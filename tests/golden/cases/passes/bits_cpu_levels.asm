;; args: -a
; The CPU keyword ignores case; numeric names are exact, others ignore case.
        [CPU 186]
        push word 1             ;= 68 01 00
        [cpu Pentium]
        cpuid                   ;= 0F A2
        [bits 32]
        mov eax, 1              ;= B8 01 00 00 00
        mov ax, 1               ;= 66 B8 01 00
        [BITS 16]
        mov eax, 1              ;= 66 B8 01 00 00 00
; Both are back to 16 and level 15 when the next pass starts: the first
; push would otherwise take an operand-size prefix, or be refused.
        [bits 32]
        [cpu 8086]
