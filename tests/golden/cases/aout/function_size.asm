;; args: -f aoutb -a
; A function symbol with a size: n_other 2 and a second entry of type 13
; (N_SIZE | N_EXT) holding the size.  The special names of the BSD variant
; are never entered in the symbol table.
        [global foo:function 8]
foo:    times 8 nop
;; output-hex:
;;| 00 86 01 07  08 00 00 00  00 00 00 00  00 00 00 00
;;| 18 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00
;;| 90 90 90 90 90 90 90 90
;;| 04 00 00 00  05 02 00 00  00 00 00 00
;;| 04 00 00 00  0D 00 00 00  08 00 00 00
;;| 08 00 00 00  66 6F 6F 00
