;; args: -f as86 -a
; An empty source: the string table holds only the module name (the input
; name without its extension), the header length is 27 + 4 + 5, both sizes
; fit in 16 bits (descriptor 82000000h), no symbols, and the two empty
; section streams and the end byte follow.
;; output-hex:
;;| A3 86 01 00  2A  24 00 00 00  00 00 00 00  05 00  00 00  55 55 55 55
;;| 00 00 00 82  00 00  00 00  00 00
;;| 63 61 73 65 00
;;| 20 23 00
