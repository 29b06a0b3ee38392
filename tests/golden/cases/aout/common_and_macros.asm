;; args: -f aout
; Through the preprocessor's directive macros.  A COMMON symbol is an
; undefined external whose value is its size.
        global main
        common buf 16
        section .text
main:   ret
;; output-hex:
;;| 07 01 64 00  04 00 00 00  00 00 00 00  00 00 00 00
;;| 18 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00
;;| C3 90 90 90
;;| 04 00 00 00  01 00 00 00  10 00 00 00
;;| 08 00 00 00  05 00 00 00  00 00 00 00
;;| 0D 00 00 00  62 75 66 00  6D 61 69 6E 00
