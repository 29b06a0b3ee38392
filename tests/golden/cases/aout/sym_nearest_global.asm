;; args: -f aoutb -a
; foo wrt ..sym refers through the nearest global at or below foo (bar, 6
; bytes before it; baz lies above): the relocation names bar's symbol with
; the extern bit and the field holds 6.  ..sym leaves the PIC flag clear.
        [global bar]
        [global baz]
        [section .data]
        dw 0
bar:    dd 0
        dw 0
foo:    dd foo wrt ..sym
baz:    dd 0
;; output-hex:
;;| 00 86 01 07  00 00 00 00  10 00 00 00  00 00 00 00
;;| 24 00 00 00  00 00 00 00  00 00 00 00  08 00 00 00
;;| 00 00  00 00 00 00  00 00  06 00 00 00  00 00 00 00
;;| 08 00 00 00  00 00 00 0C
;;| 04 00 00 00  07 00 00 00  02 00 00 00
;;| 08 00 00 00  06 00 00 00  08 00 00 00
;;| 0C 00 00 00  07 00 00 00  0C 00 00 00
;;| 10 00 00 00  62 61 72 00  66 6F 6F 00  62 61 7A 00
