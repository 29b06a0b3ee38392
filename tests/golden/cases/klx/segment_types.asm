;; args: -f klx
; Type words in any letter case or as numbers, and a reserved value after
; a comma.  New segments take the numbers after the predefined 0, 1, 2.
        [section one code,5]
        nop
        [section two 42]
        [section three DATA]
        [section four linedebug , 0x10]
;; output-hex:
;;| 4B 45 4C 55 58 32  4B 00 00 00  00 00 00 00
;;| 01 00 00 00 00 00 00 00 00 00
;;| 02 00 01 00 00 00 00 00 00 00
;;| 01 00 03 00 05 00 01 00 00 00  90
;;| 2A 00 04 00 00 00 00 00 00 00
;;| 02 00 05 00 00 00 00 00 00 00
;;| 07 00 06 00 10 00 00 00 00 00
;;| 00 00 00 00 00 00 00 00 00 00
