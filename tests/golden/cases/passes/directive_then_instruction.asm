;; args: -a
;; exit: 1
;; no-output
; ... an instruction may not: the line goes to the parser.
        [section .text] mov ax, 1       ;! error: label or instruction expected at start of line
