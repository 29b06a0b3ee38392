;; args: -f aout -a
; Reserved space in .text and .data is written as zeros (and warned about);
; data in .bss only counts.  .data is padded with nops like .text, .bss is
; rounded up; an empty string table is its length word alone.
        nop
        resb 3                  ;! warning: uninitialised space declared in code section: zeroing
        [section .data]
        resw 1                  ;! warning: uninitialised space declared in data section: zeroing
        [section .bss]
        db 1                    ;! warning: attempt to initialise memory in the BSS section: ignored
        resb 2
;; output-hex:
;;| 07 01 64 00  04 00 00 00  04 00 00 00  04 00 00 00
;;| 00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00
;;| 90 00 00 00  00 00 90 90
;;| 04 00 00 00
