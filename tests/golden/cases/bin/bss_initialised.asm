;; args: -a
; Initialised data in .bss only counts: the next label moves past it.
        [section .bss]
        dw 5                    ;! warning: attempt to initialise memory in the BSS section: ignored
after:  resb 1
        [section .text]
        mov ax, after           ;= B8 06 00
        nop                     ;= 90
