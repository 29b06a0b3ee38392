;; args: -f elf
;; exit: 1
;; no-output
; The special names in places the i386 relocations cannot express.
        extern printf
        global g
        section .data
g:      dd 0
x:      dd 0
        section .text
        mov eax, [printf wrt ..plt]     ;! error: ELF format cannot produce non-PC-relative PLT references
        call printf wrt ..got           ;! error: ELF format cannot produce PC-relative GOT references
        call printf wrt ..gotoff        ;! error: ELF format cannot produce PC-relative GOT references
        call printf wrt ..gotpc         ;! error: ELF format cannot produce PC-relative GOT references
        call printf wrt ..sym           ;! error: ELF format does not support this use of WRT
        mov eax, [ebx + x wrt ..got]    ;! error: unable to find a suitable global symbol for this reference
        mov eax, [printf + 4 wrt ..got] ;! error: unable to find a suitable global symbol for this reference
        mov eax, [ebx + g wrt ..got]    ; fine: g is a global at that offset
        dd x wrt seg g                  ;! error: ELF format does not support this use of WRT
        dd seg g                        ;! error: ELF format does not support segment base references
