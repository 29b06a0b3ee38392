;; args: -f aoutb -a --prefix _
; With a global prefix the symbol is entered as _foo while the GLOBAL
; directive's final-pass call names foo: the pending size is still found.
        [global foo:function foo_end-foo]
foo:    ret
foo_end:
;; output-hex:
;;| 00 86 01 07  04 00 00 00  00 00 00 00  00 00 00 00
;;| 24 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00
;;| C3 90 90 90
;;| 04 00 00 00  05 02 00 00  00 00 00 00
;;| 04 00 00 00  0D 00 00 00  01 00 00 00
;;| 09 00 00 00  04 00 00 00  01 00 00 00
;;| 11 00 00 00  5F 66 6F 6F 00  66 6F 6F 5F 65 6E 64 00
