;; args: -f klx
; Space reserved in ".bss" becomes the BSS record at the end of the
; header: type 5, length 4, size 16 (here after the library record).
        library mylib
        [section .bss]
buf:    resb 16
;; output-hex:
;;| 4B 45 4C 55 58 32  30 00 00 00  0E 00 00 00
;;| 04 06 6D 79 6C 69 62 00
;;| 05 04 10 00 00 00
;;| 01 00 00 00 00 00 00 00 00 00
;;| 02 00 01 00 00 00 00 00 00 00
;;| 00 00 00 00 00 00 00 00 00 00
