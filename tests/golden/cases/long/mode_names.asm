;; args: -f bin
; Outside BITS 64 the 64-bit register and mnemonic names are ordinary names,
; as they always were; inside they are keywords.
        bits 32
rax:    dd rax                  ;= 00 00 00 00
cdqe:   mov eax, r8             ;= B8 09 00 00 00
r8:     bits 64
        mov eax, r8d            ;= 44 89 C0
        cdqe                    ;= 48 98
        mov ah, bh              ;= 88 FC
        mov spl, r8l            ;= 44 88 C4
        bits 32
o64:    dd o64                  ;= 13 00 00 00
