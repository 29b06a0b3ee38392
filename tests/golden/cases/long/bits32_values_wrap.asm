;; args: -f bin
; Outside 64-bit code values stay 32-bit: constants beyond 32 bits warn and
; wrap, arithmetic wraps, shift counts are taken modulo 32 and the signed
; operators see 32-bit signs.  The preprocessor computes in 32 bits even in
; 64-bit code.
        bits 32
        mov eax, 0x100000005       ;= B8 05 00 00 00 ;! warning: numeric constant 0x100000005 does not fit in 32 bits
        mov eax, 0xFFFFFFFF + 2    ;= B8 01 00 00 00
        mov eax, 1 << 32           ;= B8 01 00 00 00
        mov eax, 0x80000000 // -1  ;= B8 00 00 00 80
        mov eax, -1 / 2            ;= B8 FF FF FF 7F
        mov eax, -1 >> 28          ;= B8 0F 00 00 00
%if 0x7FFFFFFF + 1 < 0
        dd 1                       ;= 01 00 00 00
%endif
        bits 64
%assign big 0xFFFFFFFF + 2
        mov rax, big               ;= 48 C7 C0 01 00 00 00
        mov rax, 0xFFFFFFFF + 2    ;= 48 B8 01 00 00 00 01 00 00 00
