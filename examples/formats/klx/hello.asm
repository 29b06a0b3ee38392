; hello.asm: a KELUX2 object with code, data, a library record, an
; import and an export.
;   vekt -f klx hello.asm -o hello.klx

        library kelux.lib
        extern print_text
        global main

        section .text
main:   push dword message
        call print_text
        add esp, 4
        ret

        section .data
message db "Hello from a KELUX2 object!", 0
