;; A realistic macro-heavy program (structured-programming macros on
;; contexts, procedures with named arguments, tables by %rep and %rotate,
;; structures, guarded includes) preprocessed: the expected text.
;; args: -e main.asm -D_={src}
;; stdout:
;;| %line 1+1 main.asm
;;|
;;| %line 1+1 macros.inc
;;|
;;| %line 4+1 macros.inc
;;|
;;|
;;| %line 10+1 macros.inc
;;|
;;| %line 20+1 macros.inc
;;|
;;| %line 32+1 macros.inc
;;|
;;|
;;| %line 38+1 macros.inc
;;|
;;| %line 47+1 macros.inc
;;|
;;|
;;| %line 55+1 macros.inc
;;|
;;| %line 62+1 macros.inc
;;|
;;|
;;| %line 75+1 macros.inc
;;|
;;| %line 80+1 macros.inc
;;|
;;| %line 91+1 macros.inc
;;|
;;| %line 95+1 macros.inc
;;|
;;| %line 103+1 macros.inc
;;|
;;| %line 1+1 macros.inc
;;|
;;| %line 4+1 main.asm
;;|
;;| [org 100h]
;;| [section .text]
;;|
;;| start:
;;| push ax
;;| %line 9+0 main.asm
;;| push bx
;;| push cx
;;| %line 10+1 main.asm
;;|  mov cx, 5
;;| ..@4.begin:
;;|  dec cx
;;|  cmp cx, 2
;;| jne ..@4.begin
;;|  cmp cx, 2
;;| jne near ..@7.ifnot
;;|  mov al, 1
;;| jmp near ..@7.ifend
;;| %line 18+0 main.asm
;;| ..@7.ifnot:
;;| %line 19+1 main.asm
;;|  mov al, 0
;;| ..@7.ifend:
;;| pop cx
;;| %line 21+0 main.asm
;;| pop bx
;;| pop ax
;;| %line 22+1 main.asm
;;|  call print_greeting
;;|  push word 3
;;|  push word 4
;;|  call add_words
;;|  add sp, 4
;;| mov ah, 4Ch
;;| %line 27+0 main.asm
;;| int 21h
;;| %line 28+1 main.asm
;;|
;;| print_greeting:
;;| %line 29+0 main.asm
;;| push bp
;;| mov bp, sp
;;| %line 30+1 main.asm
;;| mov ah, 9
;;| %line 30+0 main.asm
;;| mov dx, greeting
;;| int 21h
;;| %line 31+1 main.asm
;;| mov sp, bp
;;| %line 31+0 main.asm
;;| pop bp
;;| ret
;;| %line 32+1 main.asm
;;|
;;| add_words:
;;| %line 33+0 main.asm
;;| push bp
;;| mov bp, sp
;;| sub sp, 2
;;| %line 36+1 main.asm
;;|  mov ax, [bp+4]
;;|  add ax, [bp+6]
;;|  mov [bp-2], ax
;;|  cmp ax, 7
;;| je near ..@21.ifnot
;;|  xor ax, ax
;;| ..@21.ifnot:
;;| mov sp, bp
;;| %line 43+0 main.asm
;;| pop bp
;;| ret
;;| %line 44+1 main.asm
;;|
;;| %line 48+1 main.asm
;;|
;;| %line 54+1 main.asm
;;|
;;| jump_table:
;;|  dw start
;;|  dw print_greeting
;;|  dw add_words
;;|  db 3
;;|
;;| [section .data]
;;| %line 1+1 data.inc
;;|
;;| [absolute 0]
;;| %line 2+0 data.inc
;;| entry:
;;| %line 3+1 data.inc
;;| .key: resw 1
;;| .value: resb 1
;;| .flags: resb 1
;;| entry_size:
;;| %line 6+0 data.inc
;;| [section .data]
;;| %line 7+1 data.inc
;;|
;;| %line 20+1 data.inc
;;|
;;| %line 25+1 data.inc
;;|
;;| squares:
;;| %line 31+1 data.inc
;;| dw 0*0
;;| %line 31+0 data.inc
;;| dw 1*1
;;| dw 2*2
;;| dw 3*3
;;| dw 4*4
;;| dw 5*5
;;| dw 6*6
;;| dw 7*7
;;| dw 8*8
;;| dw 9*9
;;| dw 10*10
;;| dw 11*11
;;| dw 12*12
;;| dw 13*13
;;| dw 14*14
;;| dw 15*15
;;| %line 32+1 data.inc
;;| squares_end:
;;| %line 63+1 main.asm
;;| greeting: db 'Hello, world!', '$'
;;| %line 63+0 main.asm
;;| greeting_len equ $-greeting-1
;;| %line 64+1 main.asm
;;|  db greeting_len
;;|
;;|  db 4
;;|
;;| %line 79+1 main.asm
;;|  db 7, 3
;;| %line 86+1 main.asm
;;|  db 'two'
;;| %line 90+1 main.asm
;;| table:
;;| ..@35.strucstart:
;;| %line 91+0 main.asm
;;| times entry.key-($-..@35.strucstart) db 0
;;| dw 0x1234
;;| times entry.value-($-..@35.strucstart) db 0
;;| db 0
;;| times entry.flags-($-..@35.strucstart) db 0
;;| db 0*2+1
;;| times entry_size-($-..@35.strucstart) db 0
;;| ..@41.strucstart:
;;| times entry.key-($-..@41.strucstart) db 0
;;| dw 0xBEEF
;;| times entry.value-($-..@41.strucstart) db 0
;;| db 1
;;| times entry.flags-($-..@41.strucstart) db 0
;;| db 1*2+1
;;| times entry_size-($-..@41.strucstart) db 0
;;| ..@47.strucstart:
;;| times entry.key-($-..@47.strucstart) db 0
;;| dw 42
;;| times entry.value-($-..@47.strucstart) db 0
;;| db 2
;;| times entry.flags-($-..@47.strucstart) db 0
;;| db 2*2+1
;;| times entry_size-($-..@47.strucstart) db 0
;;| %line 92+1 main.asm
;;|  db ((0x1234) & 0xFF), (((0x1234) >> 8) & 0xFF)
;;| times ($$-$) & ((4)-1) db 0
;;|  db 94
;; stderr:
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
