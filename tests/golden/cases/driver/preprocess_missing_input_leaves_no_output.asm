;; The output file is opened first; the fatal error on the input removes it.
;; args: -a -e -o {out} missing.asm -D_={src}
;; exit: 1
;; stderr:
;;| vekt: fatal: unable to open input file `missing.asm'
;;| vekt: note: missing.asm: No such file or directory
;; no-output
