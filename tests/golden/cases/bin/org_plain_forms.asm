;; args: -a
; A plain number reads as before, text after it still ignored; the
; bracketed directive takes the new number forms.
        [org 0_200h extra words]
        mov si, here            ;= BE 03 02
here:
