;; args: -a -f bin
;; exit: 1
;; no-output
; A memory operand whose size the instruction fixes refuses any other size.
        fldcw dword [bx]           ;! error: mismatch in operand sizes
        fnstcw byte [bx]           ;! error: mismatch in operand sizes
        addss xmm0, qword [bx]     ;! error: mismatch in operand sizes
        addsd xmm0, dword [bx]     ;! error: mismatch in operand sizes
        movq xmm0, dword [bx]      ;! error: mismatch in operand sizes
        cmpxchg8b dword [bx]       ;! error: mismatch in operand sizes
        cmpss xmm0, qword [bx], 1  ;! error: mismatch in operand sizes
        pinsrw mm0, dword [bx], 1  ;! error: mismatch in operand sizes
        lar eax, dword [bx]        ;! error: mismatch in operand sizes
        bound ax, qword [bx]       ;! error: mismatch in operand sizes
; A selector comes from a 16-bit register, never a 32-bit one into 16 bits.
        lar ax, ebx                ;! error: invalid combination of opcode and operands
; Environment and state areas, descriptor tables and 128-bit operands have
; no size keyword of their own: any size is refused.
        fldenv word [bx]           ;! error: mismatch in operand sizes
        fxsave dword [bx]          ;! error: mismatch in operand sizes
        lgdt qword [bx]            ;! error: mismatch in operand sizes
        movups xmm0, qword [bx]    ;! error: mismatch in operand sizes
