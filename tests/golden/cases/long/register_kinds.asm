;; args: -f bin
;; exit: 1
;; no-output
; 64-bit general and MMX registers share size and class bits: neither
; stands for the other.
        bits 64
        push mm0                ;! error: invalid combination of opcode and operands
        mov rax, mm1            ;! error: invalid combination of opcode and operands
        paddq mm1, rax          ;! error: invalid combination of opcode and operands
