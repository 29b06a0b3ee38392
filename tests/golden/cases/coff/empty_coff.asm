;; args: -f coff
;; env: SOURCE_DATE_EPOCH=1009015200
;; An empty source: no sections, the symbol table holds .file with its
;; auxiliary record and .absolut, the string table only its length word.
;; Header flags 0104h: line numbers stripped, 32-bit little-endian.
;; output-hex:
;;| 4C 01 00 00 A0 59 24 3C 14 00 00 00 03 00 00 00 00 00 04 01
;;| 2E 66 69 6C 65 00 00 00 00 00 00 00 FE FF 00 00 67 01
;;| 63 61 73 65 2E 61 73 6D 00 00 00 00 00 00 00 00 00 00
;;| 2E 61 62 73 6F 6C 75 74 00 00 00 00 FF FF 00 00 03 00
;;| 04 00 00 00
