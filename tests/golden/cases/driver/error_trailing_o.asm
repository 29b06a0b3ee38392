;; -o as the last argument has no parameter.
;; args: -a -e {src} -o
;; exit: 1
;; stderr:
;;| vekt: error: option `-o' requires an argument
;;| type `vekt -h' for help
;; stdout:
