;; Options on the command line come after VEKTENV's and win.
;; env: VEKTENV=-f elf -o env.out
;; args: -a -M main.asm -o cmd.out -D_={src}
;; stderr:
;; stdout:
;;| cmd.out: main.asm
;; file: main.asm
;;| nop
