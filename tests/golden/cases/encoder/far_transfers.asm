;; args: -a -f bin
        [bits 16]
        jmp 1234h:5678h         ;= EA 78 56 34 12
        call 1234h:5678h        ;= 9A 78 56 34 12
; A size on the segment:offset form picks the width of the offset.
        jmp dword 1234h:5678h   ;= 66 EA 78 56 00 00 34 12
        jmp far [bx]            ;= FF 2F
        call far [bx+4]         ;= FF 5F 04
        call far [ebx]          ;= 67 FF 1B
        [bits 32]
        jmp 1234h:5678h         ;= EA 78 56 00 00 34 12
        call 1234h:5678h        ;= 9A 78 56 00 00 34 12
        call word 1234h:5678h   ;= 66 9A 78 56 34 12
        jmp far [ebx]           ;= FF 2B
        call far [esi+8]        ;= FF 5E 08
