; macros.asm: the preprocessor at work in a small Linux program.
;   vekt -f elf macros.asm -o macros.o
;   ld -m elf_i386 macros.o -o macros
;   ./macros

%include "linux.inc"
%include "linux.inc"            ; a second time does nothing

; if CONDITION ... endif, nested through the context stack: the jump
; skips the block when the inverse condition (%-1) holds.
%macro if 1
%push if
        j%-1 %$end
%endmacro
%macro endif 0
%$end:
%pop
%endmacro

struc point
.x:     resd 1
.y:     resd 1
endstruc

%assign total 0
%assign i 1
%rep 4                          ; total = 1 + 2 + 3 + 4
%assign total total + i
%assign i i + 1
%endrep

%strlen name_length "vekt"
%substr initial "vekt" 1

        global _start
        section .text
_start: write hello, sizes
        mov eax, [origin + point.x]
        add eax, [origin + point.y]
        cmp eax, 7
        if e
        write sum
        cmp dword [origin + point.y], 4
        if ne
        write never
        endif
        endif
        mov eax, SYS_EXIT
        mov ebx, total          ; exit status 10
        int 80h

        section .data
string hello, "Hello from the preprocessor", 10
string sizes, "point_size ", point_size + '0', ", name_length ", \
              name_length + '0', ", initial ", initial, 10
string sum, "x + y is 7", 10
string never, "not printed", 10

origin: istruc point
        at point.x, dd 3
        at point.y, dd 4
        iend
