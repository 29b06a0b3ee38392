;; args: -a -f bin
; Two general registers: the first operand in the ModRM reg field, the
; second in r/m (86 /r and 87 /r read either way; these are the bytes
; existing programs and their binaries have).
        [bits 16]
        xchg dh, dl             ;= 86 F2
        xchg si, di             ;= 87 F7
        xchg al, bl             ;= 86 C3
        xchg bl, al             ;= 86 D8
        xchg cl, cl             ;= 86 C9
        xchg ebx, ecx           ;= 66 87 D9
; The accumulator forms stay 90h + register, either way round.
        xchg ax, bx             ;= 93
        xchg bx, ax             ;= 93
        xchg eax, edi           ;= 66 97
; Memory forms: the register in reg, the memory in r/m, either way round.
        xchg [bx], al           ;= 86 07
        xchg al, [bx]           ;= 86 07
        xchg [bp+si+2], di      ;= 87 7A 02
        xchg di, [bp+si+2]      ;= 87 7A 02
        [bits 32]
        xchg ebx, ecx           ;= 87 D9
        xchg dx, si             ;= 66 87 D6
        xchg [ebx], esi         ;= 87 33
        xchg esi, [ebx]         ;= 87 33
        xchg ecx, eax           ;= 91
