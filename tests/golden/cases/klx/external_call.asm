;; args: -f klx
; A call at offset 10 of ".text" (32-bit by default): the relocation has
; segment byte 64 (".text" + the relative flag), offset 11, width 4 and the
; external's segment 6/2; the field holds 0 - (4 + 11) = -15.
        extern ext
        times 10 nop
        call ext
;; output-hex:
;;| 4B 45 4C 55 58 32  43 00 00 00  12 00 00 00
;;| 02 06 03 00 65 78 74 00
;;| 01 08 40 0B 00 00 00 04 03 00
;;| 01 00 00 00 00 00 0F 00 00 00
;;| 90 90 90 90 90 90 90 90 90 90 E8 F1 FF FF FF
;;| 02 00 01 00 00 00 00 00 00 00
;;| 00 00 00 00 00 00 00 00 00 00
