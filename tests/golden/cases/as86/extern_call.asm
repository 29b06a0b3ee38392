;; args: -f as86 -a
; A near call to an external: size byte 02h, E0h (relative, no offset
; bytes) and the symbol number 0.  With an offset of 300 the offset code is
; 2 (E2h and two bytes); a double word in .data switches the size to 4
; (03h) and has a one-byte offset (C1h).
        [extern ext]
        call ext
        call ext+300
        [section .data]
        dd ext+1
;; output-hex:
;;| A3 86 01 00  2A  2C 00 00 00  0A 00 00 00  09 00  00 00  55 55 55 55
;;| 00 00 00 82  06 00  04 00  01 00
;;| 05 00 4F 00
;;| 63 61 73 65 00  65 78 74 00
;;| 20  41 E8  02 E0 00  41 E8  E2 00 2C 01
;;| 23  03 C1 00 01
;;| 00
