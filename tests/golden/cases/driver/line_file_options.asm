;; A -@ file holds one argument per line, each line's neighbour its possible
;; parameter; blanks around a line are dropped.
;; args: -@ opts.rsp -D_={src}
;; stderr:
;; output-text:
;;| %line 1+1 main.asm
;;| line file
;; file: opts.rsp
;;| -a
;;| -e
;;| -o
;;| out.bin
;;|     main.asm   
;; file: main.asm
;;| line file
