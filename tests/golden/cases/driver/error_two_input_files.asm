;; A second file name is an error, and the run stops before any file is
;; opened (the -o file is not created).
;; args: -a -e {src} other.asm -o {out}
;; exit: 1
;; stderr:
;;| vekt: error: more than one input file specified
;;| type `vekt -h' for help
;; no-output
;; file: other.asm
;;| nop
