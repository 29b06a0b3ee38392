;; args: -f bin
; 40h-4Fh are REX prefixes in 64-bit mode: inc and dec take FF /0, FF /1.
        bits 64
        inc eax                 ;= FF C0
        dec ecx                 ;= FF C9
        inc ax                  ;= 66 FF C0
        inc r8d                 ;= 41 FF C0
        dec r15                 ;= 49 FF CF
        inc byte [r12]          ;= 41 FE 04 24
