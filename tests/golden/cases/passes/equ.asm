;; args: -a
five    equ 5
fp      equ 0x1000:0x20
before: mov ax, five            ;= B8 05 00
        mov bx, seg fp          ;= BB 00 10
        mov cx, fp              ;= B9 20 00
        jmp seg fp:fp           ;= EA 20 00 00 10
