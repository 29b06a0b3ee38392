;; args: -f bin -O2
;; exit: 1
;; no-output
; A divisor that holds a forward reference scaled to zero is unknown while
; foo is, and a plain division by zero once foo is known: never a trap.
        dd 2/(0*foo)            ;! error: division by zero
        dd 2//(foo*0)           ;! error: division by zero
        dd 2%(0*foo), 2         ;! error: division by zero
        mov eax, [4%%(0*foo)]   ;! error: division by zero
        resb 2/(0*foo)          ;! error: division by zero
x       equ 2/(0*foo)           ;! error: division by zero
foo:
