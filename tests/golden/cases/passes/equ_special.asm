;; args: -a
;; exit: 1
;; no-output
; A special name ("..", not "..@") gets its EQU value only in the final
; pass, where the flat binary refuses it; "..@" names are ordinary.
..@local equ 3
..start equ 5                   ;! error: unrecognised special symbol `..start'
        mov ax, ..@local
