;; An empty next argument counts as missing.
;; args: {src} -l "" -O
;; exit: 1
;; stderr:
;;| vekt: error: option `-l' requires an argument
;;| vekt: error: option `-O' requires an argument
;;| type `vekt -h' for help
