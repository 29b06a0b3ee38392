;; args: -f klx
; Nothing assembled: the signature, the object length 34 (the header length
; field, two empty segment headers and the end marker), an empty header,
; ".text" (type 1, number 0) and ".data" (type 2, number 1), no ".bss".
;; output-hex:
;;| 4B 45 4C 55 58 32  22 00 00 00  00 00 00 00
;;| 01 00 00 00 00 00 00 00 00 00
;;| 02 00 01 00 00 00 00 00 00 00
;;| 00 00 00 00 00 00 00 00 00 00
