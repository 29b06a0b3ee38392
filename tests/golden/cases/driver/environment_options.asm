;; VEKTENV is read before the command line; with a first character other
;; than '-' that character separates the words.
;; env: VEKTENV=!-a!!-e!-o!out.bin
;; args: main.asm -D_={src}
;; stderr:
;; output-text:
;;| %line 1+1 main.asm
;;| from env
;; file: main.asm
;;| from env
