;; What the standard and format macro lines make of declarations and
;; section changes: one bracketed directive per name for extern, global and
;; common; __SECT__ re-selects the section last chosen (the format lines set
;; it to .text first); endstruc returns to it; alignb reserves; with -f elf
;; __VEKT_CDecl__ defines $_name.
;; args: -e -f elf main.asm -D_={src}
;; stdout:
;;| %line 1+1 main.asm
;;| [section .text]
;;| [extern a]
;;| %line 2+0 main.asm
;;| [extern b]
;;| [extern c]
;;| %line 3+1 main.asm
;;| [global g]
;;| [common x 4]
;;| %line 4+0 main.asm
;;| [common y 8]
;;| %line 5+1 main.asm
;;| [section .data align=4]
;;| [section .data align=4]
;;| [absolute 0]
;;| %line 7+0 main.asm
;;| s:
;;| %line 8+1 main.asm
;;| .f: resb 1
;;| s_size:
;;| %line 9+0 main.asm
;;| [section .data align=4]
;;| %line 10+1 main.asm
;;| [segment .bss]
;;| times ($$-$) & ((4)-1) resb 1
;;| [absolute 10]
;;|
;;| $func
;;| [bits 16]
;;| "0.98.36" 000622400h 0 98 36 0
;; stderr:
;; file: main.asm
;;| __SECT__
;;| extern a, b,c
;;| global g
;;| common x 4, y 8
;;| section .data align=4
;;| __SECT__
;;| struc s
;;| .f: resb 1
;;| endstruc
;;| segment .bss
;;| alignb 4
;;| absolute 10
;;| __VEKT_CDecl__ func
;;| $_func
;;| use16
;;| __VEKT_VER__ __VEKT_VERSION_ID__ __VEKT_MAJOR__ __VEKT_MINOR__ __VEKT_SUBMINOR__ __VEKT_PATCHLEVEL__
