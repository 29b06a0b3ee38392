;; args: -f bin
;; exit: 1
;; no-output
; Each line fits no template; the best partial fit picks the message.
        bits 16
x:      dw 0
y:      dw 0
; Memory of one size against a register of another.
        mov word [x], al        ;! error: mismatch in operand sizes
        add dword [x], bx       ;! error: mismatch in operand sizes
; Nothing says how wide the memory operand is.
        mov [x], 1              ;! error: operation size not specified
        inc [y]                 ;! error: operation size not specified
        push [x]                ;! error: operation size not specified
; Sized registers that disagree, or an operand count no form has.
        mov ax, bl              ;! error: invalid combination of opcode and operands
        add eax, bx             ;! error: invalid combination of opcode and operands
        add al, [x], [y]        ;! error: invalid combination of opcode and operands
; Known forms, but only on a later processor.
        cpu 386
        cpuid                   ;! error: no instruction for this cpu level
        bswap eax               ;! error: no instruction for this cpu level
        [cpu 8086]
        shl ax, 3               ;! error: no instruction for this cpu level
        jz near x               ;! error: no instruction for this cpu level
