;; args: -f bin
;; exit: 1
;; no-output
; Without optimisation the same divisions fail in the final pass; the lines
; given up there emit nothing, which moves foo but is no phase error.
        dd 2/(0*foo)            ;! error: division by zero
        mov eax, [4%%(0*foo)]   ;! error: division by zero
foo:
