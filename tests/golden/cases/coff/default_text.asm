;; args: -f coff
;; env: SOURCE_DATE_EPOCH=1009015200
;; Writing only to the default section creates .text (code flags 20h) on
;; the first output: one section header, contents, the section symbol
;; with its auxiliary record (length 2, no relocations).
;; output-hex:
;;| 4C 01 01 00 A0 59 24 3C 3E 00 00 00 05 00 00 00 00 00 04 01
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 3C 00 00 00 3E 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00
;;| 90 C3
;;| 2E 66 69 6C 65 00 00 00 00 00 00 00 FE FF 00 00 67 01
;;| 63 61 73 65 2E 61 73 6D 00 00 00 00 00 00 00 00 00 00
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 01 00 00 00 03 01
;;| 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
;;| 2E 61 62 73 6F 6C 75 74 00 00 00 00 FF FF 00 00 03 00
;;| 04 00 00 00
        nop
        ret
