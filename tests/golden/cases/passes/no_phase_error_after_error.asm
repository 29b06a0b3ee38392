;; args: -f bin
;; exit: 1
;; no-output
; A line given up in the final pass emits nothing and moves the labels after
; it; only its own error is reported.
        mov ax, nosuch          ;! error: symbol `nosuch' undefined
lab:    dw lab
        jmp lab
