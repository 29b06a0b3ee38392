;; args: -a
; The same in 32-bit code: .text is 8 bytes, routine at 1008h, call ends at
; 1005h; the jump back ends at 100Dh and lands on back (1005h).
        [org 0x1000]
        [bits 32]
        call routine            ;= E8 03 00 00 00
back:   ret                     ;= C3
        nop                     ;= 90
        nop                     ;= 90
        [section .data]
routine: jmp near back          ;= E9 F8 FF FF FF
        dd back                 ;= 05 10 00 00
