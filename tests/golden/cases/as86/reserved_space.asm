;; args: -f as86 -a
; RESB in .text warns and writes zeros; in .bss it only counts, and data
; there is ignored with a warning.  .bss has no size in the file.
        resb 4                  ;! warning: uninitialised space declared in code section: zeroing
        [section .data]
        resw 1                  ;! warning: uninitialised space declared in data section: zeroing
        [section .bss]
        resb 4
        dw 1                    ;! warning: attempt to initialise memory in the BSS section: ignored
;; output-hex:
;;| A3 86 01 00  2A  24 00 00 00  06 00 00 00  05 00  00 00  55 55 55 55
;;| 00 00 00 82  04 00  02 00  00 00
;;| 63 61 73 65 00
;;| 20 44 00 00 00 00
;;| 23 42 00 00
;;| 00
