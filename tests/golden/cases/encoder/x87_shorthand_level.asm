;; args: -a
;; no-output
;; exit: 1
; The EFLAGS comparisons came with the P6, with or without operands.
        [cpu 486]
        faddp
        fcomip                  ;! error: no instruction for this cpu level
