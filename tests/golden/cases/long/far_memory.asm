;; args: -f bin
; A far jump or call through memory reads a selector after an offset whose
; size the memory operand names, as in 16- and 32-bit code: word m16:16,
; dword (or no size) m16:32, and in 64-bit code qword m16:64 with REX.W.
        bits 64
        jmp far [rax]           ;= FF 28
        jmp far word [rax]      ;= 66 FF 28
        jmp far dword [rax]     ;= FF 28
        jmp far qword [rax]     ;= 48 FF 28
        jmp far qword [r9]      ;= 49 FF 29
        call far qword [rsp+8]  ;= 48 FF 5C 24 08
        call far dword [rbx]    ;= FF 1B
        jmp far qword [rel $]   ;= 48 FF 2D F9 FF FF FF
