;; Expansions that build a name of a million characters and a line of a
;; million tokens complete; a definition that doubles thirty times is
;; stopped with an error instead of exhausting memory.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 10+1 main.asm
;;| a million characters, one token
;;| %line 13+1 main.asm
;;| a million tokens, equal to themselves
;;| %line 46+1 main.asm
;;|  
;;| after
;; stderr:
;;| main.asm:46: error: macro expansion of this line grows without end or is too large
;; file: main.asm
;;| %xdefine name a
;;| %rep 20
;;| %xdefine name name %+ name
;;| %endrep
;;| %xdefine line x
;;| %rep 20
;;| %xdefine line line line
;;| %endrep
;;| %ifid name
;;| a million characters, one token
;;| %endif
;;| %ifidn line, line
;;| a million tokens, equal to themselves
;;| %endif
;;| %define x0 a
;;| %define x1 x0 x0
;;| %define x2 x1 x1
;;| %define x3 x2 x2
;;| %define x4 x3 x3
;;| %define x5 x4 x4
;;| %define x6 x5 x5
;;| %define x7 x6 x6
;;| %define x8 x7 x7
;;| %define x9 x8 x8
;;| %define x10 x9 x9
;;| %define x11 x10 x10
;;| %define x12 x11 x11
;;| %define x13 x12 x12
;;| %define x14 x13 x13
;;| %define x15 x14 x14
;;| %define x16 x15 x15
;;| %define x17 x16 x16
;;| %define x18 x17 x17
;;| %define x19 x18 x18
;;| %define x20 x19 x19
;;| %define x21 x20 x20
;;| %define x22 x21 x21
;;| %define x23 x22 x22
;;| %define x24 x23 x23
;;| %define x25 x24 x24
;;| %define x26 x25 x25
;;| %define x27 x26 x26
;;| %define x28 x27 x27
;;| %define x29 x28 x28
;;| %define x30 x29 x29
;;| x30
;;| after
