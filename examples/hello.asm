; hello.asm: the classic DOS .COM program.  Build and run it with
;   vekt -f bin examples/hello.asm -o hello.com
;   dosbox hello.com
        org 100h

        mov dx, message         ; DS:DX -> "$"-terminated text
        mov ah, 9               ; DOS: print string
        int 21h
        mov ax, 4C00h           ; DOS: exit with status 0
        int 21h

message db "Hello, world!", 13, 10, "$"
