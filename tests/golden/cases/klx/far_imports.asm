;; args: -f klx
; ":far" sets the far-import flag for this and every later declaration:
; both imports are type 7, with segment numbers 6/2 and 8/2.
        extern foo:far
        extern bar
;; output-hex:
;;| 4B 45 4C 55 58 32  32 00 00 00  10 00 00 00
;;| 07 06 03 00 66 6F 6F 00
;;| 07 06 04 00 62 61 72 00
;;| 01 00 00 00 00 00 00 00 00 00
;;| 02 00 01 00 00 00 00 00 00 00
;;| 00 00 00 00 00 00 00 00 00 00
