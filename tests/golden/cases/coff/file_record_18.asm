;; args: -f coff abcdefghijklmn.asm -o {out} -D_={src}
;; env: SOURCE_DATE_EPOCH=1009015200
;; file: abcdefghijklmn.asm
;;|         ret
;; The .file auxiliary record holds the first 18 characters of the input
;; name, zero-padded; a name of exactly 18 fills it without a terminator.
;; (The input is abcdefghijklmn.asm above, not this file.)
;; output-hex:
;;| 4C 01 01 00 A0 59 24 3C 3D 00 00 00 05 00 00 00 00 00 04 01
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 3C 00 00 00 3D 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00
;;| C3
;;| 2E 66 69 6C 65 00 00 00 00 00 00 00 FE FF 00 00 67 01
;;| 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 2E 61 73 6D
;;| 2E 74 65 78 74 00 00 00 00 00 00 00 01 00 00 00 03 01
;;| 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
;;| 2E 61 62 73 6F 6C 75 74 00 00 00 00 FF FF 00 00 03 00
;;| 04 00 00 00
