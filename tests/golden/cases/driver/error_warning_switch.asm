;; -w needs '+' or '-' and a class name.
;; args: -w+foo -wfoo -w-orphan -w+ORPHAN-LABELS -a -e {src} -o {out}
;; exit: 1
;; stderr:
;;| vekt: error: invalid option to `-w'
;;| vekt: error: invalid option to `-w'
;;| vekt: error: invalid option to `-w'
;;| type `vekt -h' for help
