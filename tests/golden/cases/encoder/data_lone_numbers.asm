;; args: -a -f bin
; A number or string standing alone as an item, and the same tokens at the
; start of a longer expression.
        db 1, -1, - 2, 0FFh     ;= 01 FF FE FF
        dw -1 + 3, -'a', 'ab'   ;= 02 00 9F FF 61 62
        dd 0x80000000, -0x80000000, -5 * 2 ;= 00 00 00 80 00 00 00 80 F6 FF FF FF
        dd 'a' + 1, 7 ; comment ;= 62 00 00 00 07 00 00 00
        dd -2.5, 3              ;= 00 00 20 C0 03 00 00 00
        dw 4, $ - $$            ;= 04 00 26 00
