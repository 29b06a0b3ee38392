;; args: -a
; Every origin written as a plain number reads as before, and the bracketed
; directive takes expressions too.
        [org 0_100h]
        [org 1 << 8 | 0b0]
        mov si, here            ;= BE 03 01
here:
