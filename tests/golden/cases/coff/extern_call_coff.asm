;; args: -f coff
;; env: SOURCE_DATE_EPOCH=1009015200
;; call ext at offset 1: relocation type 20 (relative) against ext (symbol
;; 5), the field holds -6, minus the offset of the end of the call.
;; output-hex:
;;| 4C 01 01 00 A0 59 24 3C 4C 00 00 00 06 00 00 00 00 00 04 01
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 00 00 00 00 06 00 00 00 3C 00 00 00 42 00 00 00 00 00 00 00 01 00 00 00 20 00 00 00
;;| 90 E8 FA FF FF FF
;;| 02 00 00 00 05 00 00 00 14 00
;;| 2E 66 69 6C 65 00 00 00 00 00 00 00 FE FF 00 00 67 01
;;| 63 61 73 65 2E 61 73 6D 00 00 00 00 00 00 00 00 00 00
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 01 00 00 00 03 01
;;| 06 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00
;;| 2E 61 62 73 6F 6C 75 74 00 00 00 00 FF FF 00 00 03 00
;;| 65 78 74 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00
;;| 04 00 00 00
        extern ext
        nop
        call ext
