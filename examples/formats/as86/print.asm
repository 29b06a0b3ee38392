; print.asm: print the zero-terminated text at DS:SI.

        global print

        section .text
print:  lodsb
        or al, al
        jz .done
        mov dl, al
        mov ah, 2               ; DOS: write the character in DL
        int 21h
        jmp print
.done:  ret
