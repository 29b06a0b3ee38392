;; -e -o writes the text to the file instead of standard output.  A
;; marker always carries the increment 0 or 1.
;; args: -a -e main.asm -o {out} -D_={src}
;; stdout:
;; stderr:
;; output-text:
;;| %line 1+1 main.asm
;;| mov ax, 1
;;|
;;| %line 100+1 other.inc
;;| at 100
;;|
;;| at 102
;; file: main.asm
;;| mov ax, 1
;;|
;;| %line 100+2 other.inc
;;| at 100
;;| at 102
