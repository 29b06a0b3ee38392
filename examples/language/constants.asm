; constants.asm: numbers, characters, strings, expressions and
; floating-point constants, laid out as data that constants.c prints.
;   vekt -f elf constants.asm -o constants.o
;   gcc -m32 constants.c constants.o -o constants
;   ./constants

        global numbers, number_count, text, floats, doubles, extended
        section .note.GNU-stack noalloc noexec nowrite progbits

answer  equ 42                  ; EQU: a name for a constant

        section .data
numbers:
        dd 0x1F, 1Fh, $1F, 31           ; four ways to write 31
        dd 777q, 777o, 1010b            ; octal and binary: 511, 511, 10
        dd 'a', 'ab'                    ; 61h; 6261h (first character lowest)
        dd 3 + 4 * 2, (3 + 4) * 2       ; 11, 14
        dd -7 / 2, -7 // 2, -7 %% 2     ; unsigned and signed division
        dd -1 >> 28, 1 << 4             ; >> shifts in zeros: 15; 16
        dd 6 & 3, 6 | 3, 6 ^ 3, ~0      ; 2, 7, 5, -1
        dd answer, answer / 5, answer % 5
        dd table_end - table            ; a difference of labels: 12
        dd $ - $$                       ; this item's offset in .data
number_count equ ($ - numbers) / 4

table:  times 3 dd 0                    ; TIMES repeats a line
table_end:

text:   db "strings", ' may use ', "'either' quote", 0

floats:   dd 1.5, -0.1, 3.25e2
doubles:  dq 1.0e-3, 6.02214076e23
; gcc -m32 keeps a long double in 12 bytes: 10 of DT and 2 of padding.
extended: dt 1.0
          dw 0
          dt -2.5
          dw 0
