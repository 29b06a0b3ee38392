;; args: -a -f bin -w-number-overflow
; The warning about a forced byte displacement belongs to number-overflow.
        [bits 32]
        mov eax, [byte ebx+0x80]   ;= 8B 43 80
