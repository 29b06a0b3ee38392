;; args: -f coff
;; env: SOURCE_DATE_EPOCH=1009015200
;; Warnings that leave a usable object: a long section name is cut (and the
;; warning comes in both passes), attributes on a redeclared section are
;; ignored, data in .bss only grows it, reserved space in .data is zeroed.
;; output-hex:
;;| 4C 01 03 00 A0 59 24 3C 90 00 00 00 09 00 00 00 00 00 04 01
;;| 2E 61 76 65 72 79 6C 6F 00 00 00 00 00 00 00 00 01 00 00 00 8C 00 00 00 8D 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00
;;| 2E 64 61 74 61 00 00 00 01 00 00 00 00 00 00 00 03 00 00 00 8D 00 00 00 90 00 00 00 00 00 00 00 00 00 00 00 40 00 00 00
;;| 2E 62 73 73 00 00 00 00 04 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 00 00 00
;;| 01
;;| 02 00 00
;;| 2E 66 69 6C 65 00 00 00 00 00 00 00 FE FF 00 00 67 01
;;| 63 61 73 65 2E 61 73 6D 00 00 00 00 00 00 00 00 00 00
;;| 2E 61 76 65 72 79 6C 6F 00 00 00 00 01 00 00 00 03 01
;;| 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
;;| 2E 64 61 74 61 00 00 00 00 00 00 00 02 00 00 00 03 01
;;| 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
;;| 2E 62 73 73 00 00 00 00 00 00 00 00 03 00 00 00 03 01
;;| 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
;;| 2E 61 62 73 6F 6C 75 74 00 00 00 00 FF FF 00 00 03 00
;;| 04 00 00 00
section .averylongname   ;! warning: COFF section names limited to 8 characters: truncating ;! warning: COFF section names limited to 8 characters: truncating
        db 1
section .data data
        db 2
section .data bss        ;! warning: section attributes ignored on redeclaration of section `.data'
section .bss
        db 5             ;! warning: attempt to initialise memory in BSS section `.bss': ignored
section .data
        resb 2           ;! warning: uninitialised space declared in non-BSS section `.data': zeroing
