;; VEKTENV=foo.asm uses 'f' as separator and names the input oo.asm.
;; env: VEKTENV=foo.asm
;; args: -a -e -D_={src}
;; stderr:
;; stdout:
;;| %line 1+1 oo.asm
;;| in oo
;; file: oo.asm
;;| in oo
