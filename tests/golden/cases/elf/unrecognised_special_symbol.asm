;; args: -f elf
;; exit: 1
;; no-output
; Names starting with ".." belong to the format unless the third
; character is '@'.
..@fine: nop
..start: nop                            ;! error: unrecognised special symbol `..start'
