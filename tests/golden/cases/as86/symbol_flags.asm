;; args: -f as86 -a
; Symbol flags and value widths: an external (40h, segment 15), a common
; (40h, segment 3, its size as value), an absolute (10h) with a 4-byte
; value, an exported .text label at 0 (80h, no value bytes), an exported
; .data label at 0, a local .data label with a 1-byte value (4000h), and
; .bss labels written as .data ones after the 4 bytes of .data: 2-byte
; value 300h (8000h) and 4-byte value 10004h (C000h).
        [global start]
        [global gdat]
        [extern ext]
        [common cbuf 5]
absv    equ 12345h
start:  ret
        [section .data]
gdat:   dw 1
d1:     dw 2
        [section .bss]
        resb 2FCh
b2:     resb 0FD04h
b4:     resb 1
;; output-hex:
;;| A3 86 01 00  2A  72 00 00 00  05 00 00 00  27 00  00 00  55 55 55 55
;;| 00 00 00 82  01 00  04 00  08 00
;;| 05 00 4F 00
;;| 09 00 43 40 05
;;| 0E 00 10 C0 45 23 01 00
;;| 13 00 80 00
;;| 19 00 83 00
;;| 1E 00 03 40 02
;;| 21 00 03 80 00 03
;;| 24 00 03 C0 04 00 01 00
;;| 63 61 73 65 00  65 78 74 00  63 62 75 66 00  61 62 73 76 00
;;| 73 74 61 72 74 00  67 64 61 74 00  64 31 00  62 32 00  62 34 00
;;| 20 41 C3
;;| 23 44 01 00 02 00
;;| 00
