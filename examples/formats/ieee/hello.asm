; hello.asm: an IEEE-695 object (a text file) with line numbers and
; symbols for a debugger.
;   vekt -f ieee -g hello.asm -o hello.o

        global main
        extern puts

        section code use32
main:   push dword message
        call puts
        add esp, 4
        xor eax, eax
        ret

        section data use32
message db "Hello from an IEEE-695 object!", 0
