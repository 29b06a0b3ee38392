;; args: -a -f bin
; LAR and LSL read a 16-bit selector, also into a 32-bit destination.
        [bits 32]
        lar eax, bx             ;= 0F 02 C3
        lsl eax, bx             ;= 0F 03 C3
        lar eax, ebx            ;= 0F 02 C3
        lar eax, word [ebx]     ;= 0F 02 03
        lsl ax, word [ebx]      ;= 66 0F 03 03
        [bits 16]
        lar eax, si             ;= 66 0F 02 C6
        lsl eax, di             ;= 66 0F 03 C7
        lar ax, bx              ;= 0F 02 C3
