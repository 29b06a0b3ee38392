;; args: -E no-such-dir/errors.txt {src}
;; exit: 1
;; stderr:
;;| vekt: fatal: cannot open file `no-such-dir/errors.txt' for error messages
;;| vekt: note: no-such-dir/errors.txt: No such file or directory
;;| type `vekt -h' for help
