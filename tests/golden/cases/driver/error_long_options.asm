;; Long options are --prefix and --postfix (any letter case); each needs
;; the next argument.
;; args: --Prefix _ --frob -a -e {src} -o {out} --postfix
;; exit: 1
;; stderr:
;;| vekt: error: unrecognised option `--frob'
;;| vekt: error: option `--postfix' requires an argument
;;| type `vekt -h' for help
