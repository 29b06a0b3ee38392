; Binary literals with the 0b prefix and '_' between digits in every base,
; beside the forms that keep their meaning: 0bh is hexadecimal, a b suffix
; is binary, a lone 0b is the binary zero, and _start stays a name.
        bits 32
_start: dd 0b1010               ;= 0A 00 00 00
        dd 0B0111_1110          ;= 7E 00 00 00
        dd 0b_1                 ;= 01 00 00 00
        dd 1010_0101b           ;= A5 00 00 00
        dd 0x_FFFF_0000         ;= 00 00 FF FF
        dd 0FFFF_FFFFh          ;= FF FF FF FF
        dd 1_000_000            ;= 40 42 0F 00
        dd 777_q                ;= FF 01 00 00
        dd $1_F                 ;= 1F 00 00 00
        dd 1_                   ;= 01 00 00 00
        dd 0bh                  ;= 0B 00 00 00
        dd 0b1h                 ;= B1 00 00 00
        dd 0b                   ;= 00 00 00 00
        dd 1010b                ;= 0A 00 00 00
        dd 12                   ;= 0C 00 00 00
        dd _start               ;= 00 00 00 00
        dd -0b11                ;= FD FF FF FF
; The preprocessor reads numbers the same way.
%assign big 1_000_000 + 0b1
        dd big                  ;= 41 42 0F 00
%if 0b1_0 = 2 && 0x_10 = 16
        db 1                    ;= 01
%endif
