;; args: -a
; Addresses in .text count from the origin.
        [org 0x100]
        mov si, msg             ;= BE 05 01
        jmp short msg           ;= EB 00
msg:    db 'A'                  ;= 41
