;; args: -a -O1 -f bin
; -O1 has no optimisation passes: forward jumps are near unless the source
; says short, or strict on a conditional jump.
        [bits 16]
        jz strict f1            ;= 74 09
        jz f1                   ;= 0F 84 05 00
        jmp short f1            ;= EB 03
        jmp f1                  ;= E9 00 00
; A prefixed jump counts its displacement from the end of the whole line.
f1:     times 125 nop           ;= 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90
        ds jnz f1               ;= 3E 75 80
f2:     times 126 nop           ;= 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90 90
        ds jnz f2               ;= 3E 0F 85 7D FF
; The address-size byte of jcxz and loop in 32-bit code is part of the
; instruction the displacement is measured from.
        [bits 32]
f3:     jcxz f3                 ;= 67 E3 FD
        loop f3, cx             ;= 67 E2 FA
        jecxz f3                ;= E3 F8
        jmp near f3             ;= E9 F3 FF FF FF
        jz short f3             ;= 74 F1
