;; The program of realistic_preprocess assembled to a flat binary (the code
;; checked against an independent disassembler, the data by hand).
;; args: -f bin main.asm -o {out} -D_={src}
;; stderr:
;; output-hex:
;;| 50 53 51 B9 05 00 49 81 F9 02 00 75 F9 81 F9 02
;;| 00 0F 85 05 00 B0 01 E9 02 00 B0 00 59 5B 58 E8
;;| 11 00 68 03 00 68 04 00 E8 16 00 81 C4 04 00 B4
;;| 4C CD 21 55 89 E5 B4 09 BA 88 01 CD 21 89 EC 5D
;;| C3 55 89 E5 81 EC 02 00 8B 46 04 03 46 06 89 46
;;| FE 3D 07 00 0F 84 02 00 31 C0 89 EC 5D C3 00 01
;;| 33 01 41 01 03 00 00 00 00 00 01 00 04 00 09 00
;;| 10 00 19 00 24 00 31 00 40 00 51 00 64 00 79 00
;;| 90 00 A9 00 C4 00 E1 00 48 65 6C 6C 6F 2C 20 77
;;| 6F 72 6C 64 21 24 0D 04 07 03 74 77 6F 34 12 00
;;| 01 EF BE 01 03 2A 00 02 05 34 12 00 5E
;; file: main.asm
;;| ; A small DOS program exercising the macro preprocessor.
;;| %include "macros.inc"
;;| %include "macros.inc"          ; guarded: the second inclusion adds nothing
;;|
;;| org 100h
;;| section .text
;;|
;;| start:
;;|         multipush ax, bx, cx
;;|         mov cx, 5
;;|         do
;;|           dec cx
;;|           cmp cx, 2
;;|         until e
;;|         cmp cx, 2
;;|         if e
;;|           mov al, 1
;;|         else
;;|           mov al, 0
;;|         endif
;;|         multipop ax, bx, cx
;;|         call print_greeting
;;|         push word 3
;;|         push word 4
;;|         call add_words
;;|         add sp, 4
;;|         dos 4Ch
;;|
;;| proc print_greeting
;;|         dos 9, greeting
;;| endproc
;;|
;;| proc add_words, 2
;;|         arg first
;;|         arg second
;;|         mov ax, [first]
;;|         add ax, [second]
;;|         mov [bp-2], ax
;;|         cmp ax, 7
;;|         if ne
;;|           xor ax, ax
;;|         endif
;;| endproc
;;|
;;| %ifdef DEBUG
;;|         int3
;;| %endif
;;|
;;| %assign table_size 0
;;| %macro jump_entry 1
;;|         dw %1
;;| %assign table_size table_size+1
;;| %endmacro
;;|
;;| jump_table:
;;|         jump_entry start
;;|         jump_entry print_greeting
;;|         jump_entry add_words
;;|         db table_size
;;|
;;| section .data
;;| %include "data.inc"
;;|         string greeting, 'Hello, world!'
;;|         db greeting_len
;;| %strlen banner_len 'vekt'
;;|         db banner_len
;;| ; a list accumulated with %xdefine and walked with %rotate
;;| %xdefine colours 1
;;| %xdefine colours colours, 2
;;| %xdefine colours colours, 4
;;| %macro sum_args 1-*
;;| %assign %%total 0
;;| %rep %0
;;| %assign %%total %%total+%1
;;| %rotate 1
;;| %endrep
;;|         db %%total, %0
;;| %endmacro
;;|         sum_args colours
;;| %ifndef LEVEL
;;| %define LEVEL 2
;;| %endif
;;| %if LEVEL == 1
;;|         db 'one'
;;| %elif LEVEL == 2
;;|         db 'two'
;;| %else
;;|         db 'many'
;;| %endif
;;| table:
;;|         entries 0x1234, 0xBEEF, 42
;;|         db lo(0x1234), hi(0x1234)
;;|         align 4, db 0
;;|         db __LINE__
;; file: macros.inc
;;| ; Structured-programming macros built on contexts.
;;| %ifndef MACROS_INC
;;| %define MACROS_INC
;;|
;;| ; if/else/endif on a condition code
;;| %macro if 1
;;| %push if
;;| j%-1 near %$ifnot
;;| %endmacro
;;|
;;| %macro else 0
;;| %ifctx if
;;| %repl else
;;| jmp near %$ifend
;;| %$ifnot:
;;| %else
;;| %error "expected `if' before `else'"
;;| %endif
;;| %endmacro
;;|
;;| %macro endif 0
;;| %ifctx if
;;| %$ifnot:
;;| %pop
;;| %elifctx else
;;| %$ifend:
;;| %pop
;;| %else
;;| %error "expected `if' or `else' before `endif'"
;;| %endif
;;| %endmacro
;;|
;;| ; do/until loops
;;| %macro do 0
;;| %push do
;;| %$begin:
;;| %endmacro
;;|
;;| %macro until 1
;;| %ifctx do
;;| j%-1 %$begin
;;| %pop
;;| %else
;;| %error "`until' without `do'"
;;| %endif
;;| %endmacro
;;|
;;| ; push and pop several registers, pop in reverse
;;| %macro multipush 1-*
;;| %rep %0
;;| push %1
;;| %rotate 1
;;| %endrep
;;| %endmacro
;;|
;;| %macro multipop 1-*
;;| %rep %0
;;| %rotate -1
;;| pop %1
;;| %endrep
;;| %endmacro
;;|
;;| ; procedures with a frame and named arguments
;;| %macro proc 1-2 0
;;| %push proc
;;| %1:
;;| %assign %$argoff 4
;;| %assign %$locals %2
;;| push bp
;;| mov bp, sp
;;| %if %$locals > 0
;;| sub sp, %$locals
;;| %endif
;;| %endmacro
;;|
;;| %macro arg 1
;;| %xdefine %1 bp+%$argoff
;;| %assign %$argoff %$argoff+2
;;| %endmacro
;;|
;;| %macro endproc 0
;;| %ifctx proc
;;| mov sp, bp
;;| pop bp
;;| ret
;;| %pop
;;| %else
;;| %error "endproc without proc"
;;| %endif
;;| %endmacro
;;|
;;| %define lo(x) ((x) & 0xFF)
;;| %define hi(x) (((x) >> 8) & 0xFF)
;;| %define DOS 21h
;;|
;;| %macro dos 1-2
;;| mov ah, %1
;;| %if %0 > 1
;;| mov dx, %2
;;| %endif
;;| int DOS
;;| %endmacro
;;|
;;| %endif
;; file: data.inc
;;| ; Data layout: a record type and tables built by repetition.
;;| struc entry
;;| .key:   resw 1
;;| .value: resb 1
;;| .flags: resb 1
;;| endstruc
;;|
;;| %macro entries 1-*
;;| %assign %%n 0
;;| %rep %0
;;| istruc entry
;;| at entry.key, dw %1
;;| at entry.value, db %%n
;;| at entry.flags, db %%n*2+1
;;| iend
;;| %assign %%n %%n+1
;;| %rotate 1
;;| %endrep
;;| %endmacro
;;|
;;| %macro string 2
;;| %1: db %2, '$'
;;| %1_len equ $-%1-1
;;| %endmacro
;;|
;;| squares:
;;| %assign i 0
;;| %rep 16
;;| dw i*i
;;| %assign i i+1
;;| %endrep
;;| squares_end:
