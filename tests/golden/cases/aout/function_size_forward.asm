;; args: -f aoutb -a
; The size of foo is a forward reference when foo is announced; the GLOBAL
; directive's final-pass call settles it.  data and object give n_other 1.
        [global foo:function foo_end-foo]
        [global tab:data 2*4]
foo:    inc eax
        ret
foo_end:
        [section .data]
tab:    dd 1, 2
; Header (text 4, data 8, five entries of 12 bytes), text padded with a nop,
; data; foo (global text function, size 2) and its size entry, foo_end
; (local text symbol at 2), tab (global data object at 0 + text length 4,
; size 8) and its size entry; the strings.
;; output-hex:
;;| 00 86 01 07  04 00 00 00  08 00 00 00  00 00 00 00
;;| 3C 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00
;;| 40 C3 90 90
;;| 01 00 00 00  02 00 00 00
;;| 04 00 00 00  05 02 00 00  00 00 00 00
;;| 04 00 00 00  0D 00 00 00  02 00 00 00
;;| 08 00 00 00  04 00 00 00  02 00 00 00
;;| 10 00 00 00  07 01 00 00  04 00 00 00
;;| 10 00 00 00  0D 00 00 00  08 00 00 00
;;| 14 00 00 00  66 6F 6F 00  66 6F 6F 5F 65 6E 64 00  74 61 62 00
