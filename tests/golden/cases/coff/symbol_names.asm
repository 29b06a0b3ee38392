;; args: -f coff
;; env: SOURCE_DATE_EPOCH=1009015200
;; eightchr (8 characters) is stored inline; ninechars (9) goes to the
;; string table at offset 4, right after the length word (4 + 10 bytes).
;; The local label has storage class 3, the global one 2.
;; output-hex:
;;| 4C 01 01 00 A0 59 24 3C 3F 00 00 00 07 00 00 00 00 00 04 01
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 3C 00 00 00 3F 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00
;;| 90 90 C3
;;| 2E 66 69 6C 65 00 00 00 00 00 00 00 FE FF 00 00 67 01
;;| 63 61 73 65 2E 61 73 6D 00 00 00 00 00 00 00 00 00 00
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 01 00 00 00 03 01
;;| 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
;;| 2E 61 62 73 6F 6C 75 74 00 00 00 00 FF FF 00 00 03 00
;;| 65 69 67 68 74 63 68 72 01 00 00 00 01 00 00 00 03 00
;;| 00 00 00 00 04 00 00 00 02 00 00 00 01 00 00 00 02 00
;;| 0E 00 00 00
;;| 6E 69 6E 65 63 68 61 72 73 00
        global ninechars
        nop
eightchr:
        nop
ninechars:
        ret
