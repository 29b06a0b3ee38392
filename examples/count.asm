; count.asm: a DOS .COM program that counts down and says so, written in
; the plain syntax that needs no preprocessor (bracketed directives).
;   vekt -a examples/count.asm -o count.com -l count.lst
;   dosbox count.com
        [org 0x100]
        [section .text]
        mov cx, 3               ; count down from 3
again:  mov al, '0'
        add al, cl
        mov [digit], al         ; patch the digit into the text
        mov dx, digit
        call print
        loop again
        mov dx, liftoff
        call print
        mov ax, 4C00h           ; DOS: exit with status 0
        int 21h

print:  mov ah, 9               ; DOS: print the "$"-terminated text at DS:DX
        int 21h
        ret

        [section .data]
digit   db "0... $"
liftoff db "liftoff!", 13, 10, "$"
