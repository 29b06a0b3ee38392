;; args: {src} -o {out}
; The classic DOS .COM program, with ORG through the format's macro.
        org 100h
        mov dx, message         ;= BA 0C 01
        mov ah, 9               ;= B4 09
        int 21h                 ;= CD 21
        mov ax, 4C00h           ;= B8 00 4C
        int 21h                 ;= CD 21
message db "Hello, world!", 13, 10, "$"  ;= 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0D 0A 24
