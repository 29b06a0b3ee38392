;; args: -E no-such-dir/errors.txt {src}
;; exit: 1
;; stderr:
;;| vekt: fatal: cannot open file `no-such-dir/errors.txt' for error messages
;;| type `vekt -h' for help
