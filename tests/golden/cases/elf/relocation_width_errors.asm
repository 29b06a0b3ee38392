;; args: -f elf
;; exit: 1
;; no-output
        extern far_away
        section .data
lab:    dd 0
        dw lab                          ;! error: ELF format does not support non-32-bit relocations
        dw far_away                     ;! error: ELF format does not support non-32-bit relocations
        section .text
        bits 16
        call far_away                   ;! error: ELF format does not support 16-bit relocations
