;; args: -a -f bin
; Without -O nothing is shrunk to a signed byte unless the source says byte.
        [bits 16]
        add ax, 1               ;= 05 01 00
        add ax, byte 1          ;= 83 C0 01
        add bx, 1               ;= 81 C3 01 00
        add bx, 0FFFFh          ;= 81 C3 FF FF
        add ax, 0FFFFh          ;= 05 FF FF
        add ebx, 0FFFFh         ;= 66 81 C3 FF FF 00 00
        push 1                  ;= 68 01 00
        push byte -1            ;= 6A FF
        imul ax, bx, 10         ;= 69 C3 0A 00
; An explicit byte still warns when the value cannot be sign-extended back.
        add bx, byte 200        ;= 83 C3 C8   ;! warning: signed byte value exceeds bounds
        [bits 32]
        add eax, 1              ;= 05 01 00 00 00
        add ax, 1               ;= 66 05 01 00
        add ebx, 0FFFFh         ;= 81 C3 FF FF 00 00
        add ebx, -1             ;= 81 C3 FF FF FF FF
        add ebx, byte -1        ;= 83 C3 FF
        push 1                  ;= 68 01 00 00 00
