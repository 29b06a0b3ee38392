;; args: -f klx
; A global label of 44 characters is exported under its first 32: record
; type 3, length 32 + 6, segment 0, offset 1.
        nop
        global a_label_that_is_longer_than_thirty_two_chars
a_label_that_is_longer_than_thirty_two_chars:
        ret
;; output-hex:
;;| 4B 45 4C 55 58 32  4C 00 00 00  28 00 00 00
;;| 03 26 00 01 00 00 00
;;| 61 5F 6C 61 62 65 6C 5F 74 68 61 74 5F 69 73 5F
;;| 6C 6F 6E 67 65 72 5F 74 68 61 6E 5F 74 68 69 72 00
;;| 01 00 00 00 00 00 02 00 00 00  90 C3
;;| 02 00 01 00 00 00 00 00 00 00
;;| 00 00 00 00 00 00 00 00 00 00
