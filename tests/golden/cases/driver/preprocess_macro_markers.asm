;; -e through the preprocessor: source line 7 expands to three lines, all
;; numbered 7, so 7+0 comes before the second of them and 8+1 before line 8.
;; args: -e main.asm -D_={src}
;; stderr:
;; stdout:
;;| %line 6+1 main.asm
;;| before
;;| one
;;| %line 7+0 main.asm
;;| two
;;| three
;;| %line 8+1 main.asm
;;| after
;; file: main.asm
;;| %macro lines 0
;;| one
;;| two
;;| three
;;| %endmacro
;;| before
;;| lines
;;| after
