; ORG takes any expression that is constant where it stands: earlier EQU
; symbols, operators and the new number forms.
BASE    equ 0x7C00
        org BASE + 0x10 * 2
        mov si, msg             ;= BE 25 7C
        jmp short msg           ;= EB 00
msg:    db 'A'                  ;= 41
