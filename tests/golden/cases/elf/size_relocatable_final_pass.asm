;; args: -f elf
;; exit: 1
;; no-output
; The size is a forward reference, so it is only evaluated when the
; declaration comes back in the final pass.
        global s:data later             ;! error: cannot use relocatable expression as symbol size
s:      dd 0
later:  dd 0
