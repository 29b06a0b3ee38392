; hello.asm: a DOS .EXE program as an OMF object, with its own code,
; data and stack segments and a group that holds data and stack.
;   vekt -f obj hello.asm -o hello.obj
; then link hello.obj with a DOS OMF linker into hello.exe.

        segment code public class=CODE
..start:                        ; the program's entry point
        mov ax, data            ; the paragraph of segment data
        mov ds, ax
        mov ax, dgroup
        mov ss, ax
        mov sp, stacktop        ; an offset from the start of dgroup
        mov dx, message
        mov ah, 9
        int 21h
        mov ax, 4C00h
        int 21h

        segment data public class=DATA
message db "Hello from an OMF object!", 13, 10, "$"

        segment stack stack class=STACK
        resb 256
stacktop:

        group dgroup data stack
