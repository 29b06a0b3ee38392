;; args: -f aout -a
; 10 bytes of text are padded to 12 with nops, so the data label at data
; offset 4 is written with the value 16 and the bss label at bss offset 1
; with 12 + 8 + 1 = 21; bss (3 bytes) is rounded up to 4.  A field that
; refers to .data or .bss gets the same start added at the end, even when
; it was written before the sizes were known.
        [section .text]
        mov eax, lbl
        mov ebx, buf
        [section .data]
        dd 0
lbl:    dd lbl
        [section .bss]
        resb 1
buf:    resb 2
;; output-hex:
;;| 07 01 64 00  0C 00 00 00  08 00 00 00  04 00 00 00
;;| 18 00 00 00  00 00 00 00  10 00 00 00  08 00 00 00
;;| B8 10 00 00 00  BB 15 00 00 00  90 90
;;| 00 00 00 00  10 00 00 00
;;| 01 00 00 00  06 00 00 04
;;| 06 00 00 00  08 00 00 04
;;| 04 00 00 00  06 00 00 04
;;| 04 00 00 00  06 00 00 00  10 00 00 00
;;| 08 00 00 00  08 00 00 00  15 00 00 00
;;| 0C 00 00 00  6C 62 6C 00  62 75 66 00
