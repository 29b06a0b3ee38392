; main.asm: a DJGPP COFF object that calls into a second object and
; shares a COMMON variable with it.
;   vekt -f coff main.asm -o main.o
;   vekt -f coff scale.asm -o scale.o
;   i586-pc-msdosdjgpp-ld -o scaled.exe main.o scale.o
;   i586-pc-msdosdjgpp-objdump -d scaled.exe

        global start            ; the entry point of DJGPP's ld
        extern scale
        common factor 4

        section .text
start:  mov dword [factor], 3
        push dword [value]
        call scale              ; eax = value * factor
        add esp, 4
        mov [result], eax
        ret

        section .data
value   dd 14

        section .bss
result  resd 1
