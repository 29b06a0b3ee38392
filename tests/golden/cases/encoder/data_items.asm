;; args: -a -f bin
; Strings are padded with zeros to a whole number of elements; numbers fill
; one element each.
        times 3 db 1, 2         ;= 01 02 01 02 01 02
        times 0 nop             ;=
        dw 'abc'                ;= 61 62 63 00
        dd 'ab', 1              ;= 61 62 00 00 01 00 00 00
        db 'ab', 0, 'c'+1       ;= 61 62 00 64
        dw 1, -2                ;= 01 00 FE FF
        times 2 es nop          ;= 26 90 26 90
