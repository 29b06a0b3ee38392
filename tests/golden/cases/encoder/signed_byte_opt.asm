;; args: -a -O1 -f bin
; From -O1 up, plain numbers take the sign-extended byte forms; that needs
; no optimisation passes.
        [bits 16]
        add ax, 1               ;= 83 C0 01
; Word-sized immediates are tested as 16-bit values: 0FFFFh is -1 there.
        add bx, 0FFFFh          ;= 83 C3 FF
        add bx, 0FF80h          ;= 83 C3 80
        add bx, 0FF7Fh          ;= 81 C3 7F FF
        add bx, 128             ;= 81 C3 80 00
; The accumulator's byte form needs a number that is small as written.
        add ax, 0FFFFh          ;= 05 FF FF
        add ebx, 0FFFFh         ;= 66 81 C3 FF FF 00 00
        push 1                  ;= 6A 01
        push word 1             ;= 6A 01
        imul ax, bx, 10         ;= 6B C3 0A
; strict keeps the full immediate; an explicit size still applies.
        add ax, strict 1        ;= 05 01 00
        add bx, strict 1        ;= 81 C3 01 00
        add bx, strict byte 1   ;= 83 C3 01
        push strict 1           ;= 68 01 00
        push strict word 1      ;= 68 01 00
; A value not known in the first pass keeps the full width it was sized with.
        add ax, later           ;= 05 01 00
        add bx, later           ;= 81 C3 01 00
        [bits 32]
        add eax, 1              ;= 83 C0 01
        add ebx, 0FFFFh         ;= 81 C3 FF FF 00 00
        add ebx, -1             ;= 83 C3 FF
        add ax, 0FFFFh          ;= 66 05 FF FF
        add bx, 0FFFFh          ;= 66 83 C3 FF
        push 1                  ;= 6A 01
        push strict 1           ;= 68 01 00 00 00
later   equ 1
