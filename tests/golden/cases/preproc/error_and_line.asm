;; %error with a quoted text is an error with single-line macros expanded
;; in the text; without quotes it is a warning.  %line sets the number of
;; the next line and the step; messages inside a macro name it and the line
;; of its expansion.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 8+1 main.asm
;;| first
;;| %line 102+1 main.asm
;;| now 102
;;|
;;| now 104
;;| %line 10+1 gen.c
;;| same 10
;;| %line 10+0 gen.c
;;| same 10
;; stderr:
;;| main.asm:2: error: hello world
;;| main.asm:3: warning: plain world
;;| main.asm:8: error: (m:2) inside m
;;| main.asm:6: note: in macro `m' called from main.asm:8
;;| main.asm:106: error: line 106
;;| gen.c:10: error: `%line' expects line number
;;| gen.c:10: error: `%line' expects line increment
;; file: main.asm
;;| %define WHO world
;;| %error "hello WHO"
;;| %error plain WHO
;;| %macro m 0
;;| first
;;| %error 'inside m'
;;| %endmacro
;;| m
;;| %line 100+2
;;| now __LINE__
;;| now __LINE__
;;| %error "line __LINE__"
;;| %line 10+0 gen.c
;;| same __LINE__
;;| same __LINE__
;;| %line
;;| %line 5+x
