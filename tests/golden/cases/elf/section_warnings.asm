;; args: -f elf
; Warnings only: the object is still written.
        section .data
        dd 1
        section .data write align=8     ;! warning: section attributes ignored on redeclaration of section `.data'
        resb 4                          ;! warning: uninitialised space declared in non-BSS section `.data': zeroing
        section .bss
        resb 4
        dd 5                            ;! warning: attempt to initialise memory in BSS section `.bss': ignored
        section .data                   ; no attributes: no warning
