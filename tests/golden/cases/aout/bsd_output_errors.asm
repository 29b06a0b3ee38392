;; args: -f aoutb -a
;; exit: 1
;; no-output
; A size that stays relocatable once the forward reference is known is
; reported by the GLOBAL directive in the final pass.
        [global k:function later]       ;! error: cannot use relocatable expression as symbol size
        [extern func]
        [global high]
        [global only]
k:      dd func wrt ..plt               ;! error: a.out format cannot produce non-PC-relative PLT references
        call func wrt ..got             ;! error: a.out format cannot produce PC-relative GOT references
        call func wrt ..gotpc           ;! error: a.out format cannot produce PC-relative GOT references
        call func wrt ..sym             ;! error: a.out format does not support this use of WRT
        dd func wrt 5                   ;! error: a.out format does not support this use of WRT
        mov eax, [ebx+only wrt ..gotoff] ;! error: `..gotoff' relocations require a non-global symbol in the section
later:
        [section .data]
        dd 0
low:    dd low wrt ..sym                ;! error: unable to find a suitable global symbol for this reference
        dd low wrt ..got                ;! error: unable to find a suitable global symbol for this reference
high:   dd high wrt ..got
        dd high+1 wrt ..got             ;! error: unable to find a suitable global symbol for this reference
        [section .bss]
only:   resd 1
        dd only wrt ..got               ;! warning: attempt to initialise memory in the BSS section: ignored
