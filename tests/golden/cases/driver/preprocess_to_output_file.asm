;; -e -o writes the text to the file instead of standard output; CR, LF
;; and Ctrl-Z end a line.
;; args: -a -e main.asm -o {out} -D_={src}
;; stdout:
;; stderr:
;; output-text:
;;| %line 1+1 main.asm
;;| mov ax, 1
;;|
;;| %line 100+2 other.inc
;;| at 100
;;|
;;| at 102
;; file: main.asm
;;| mov ax, 1
;;|
;;| %line 100+2 other.inc
;;| at 100
;;| at 102
