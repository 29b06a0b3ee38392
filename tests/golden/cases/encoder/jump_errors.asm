;; args: -a -f bin
;; exit: 1
;; no-output
; d1 is in .data: a short jump cannot leave its section.
        jmp short d1            ;! error: short relative jump outside segment
        jmp short e1            ;! error: short jump is out of range
        times 128 nop
; Without -O a forward conditional jump is taken to be short.
e1:     jz e2                   ;! error: short jump is out of range ;! note: write `near', or assemble with -O2 to choose the size automatically
        times 128 nop
e2:     jcxz e1                 ;! error: short jump is out of range
        loop e1                 ;! error: short jump is out of range
        [section .data]
d1:     nop
