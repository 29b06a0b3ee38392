;; args: -f as86 -a
; 100 raw bytes in .text: a chunk of 64 (announced by 40h, the count taken
; modulo 64) and one of 36 (64h).
        times 100 db 0xAB
;; output-hex:
;;| A3 86 01 00 2A 24 00 00 00 64 00 00 00 05 00 00 00 55 55 55 55 00 00 00 82 64 00 00 00 00 00
;;| 63 61 73 65 00
;;| 20 40
;;| AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB
;;| AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB
;;| AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB
;;| AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB
;;| 64
;;| AB AB AB AB AB AB AB AB AB AB AB AB
;;| AB AB AB AB AB AB AB AB AB AB AB AB
;;| AB AB AB AB AB AB AB AB AB AB AB AB
;;| 23 00
