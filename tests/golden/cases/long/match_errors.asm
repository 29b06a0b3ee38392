;; args: -f bin
;; exit: 1
;; no-output
        bits 64
; 64-bit general and MMX registers share size and class bits: neither
; stands for the other.
        push mm0                ;! error: invalid combination of opcode and operands
        mov rax, mm1            ;! error: invalid combination of opcode and operands
        paddq mm1, rax          ;! error: invalid combination of opcode and operands
; No 16-bit relative jumps, no 16-bit addressing.
        jz near word there      ;! error: instruction not supported in 64-bit mode
        a16 stosb               ;! error: 16-bit addressing is not supported in 64-bit mode
there:
