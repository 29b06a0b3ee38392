;; args: -f elf
;; exit: 1
;; no-output
; Segment offsets are 32-bit: growing past 4 GB is an error, not a wrap
; onto the start of the segment.
        section .bss
        resb 0x7FFFFFFF
        resb 0x7FFFFFFF
        resb 4                  ;! error: segment offset exceeds 4 GB
        section .text
        resb 0x7FFFFFFF
        resb 0x7FFFFFFF
        db 1                    ; ends exactly at 0xFFFFFFFF
        db 1, 2                 ;! error: segment offset exceeds 4 GB
        ; Absolute space may count up from below zero to 0.
        absolute -8
a:      resd 1
b:      resd 1
