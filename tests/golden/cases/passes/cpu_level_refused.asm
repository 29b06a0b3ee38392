;; args: -a
;; exit: 1
;; no-output
        [cpu 8086]
        push word 1             ;! error: no instruction for this cpu level
; Pentium is level 5: the P6 conditional moves are out of reach.
        [cpu Pentium]
        cmovz ax, bx            ;! error: no instruction for this cpu level
