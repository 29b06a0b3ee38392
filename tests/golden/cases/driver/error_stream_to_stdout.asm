;; -s sends reports to standard output.
;; args: -s -q {src}
;; exit: 1
;; stderr:
;; stdout:
;;| vekt: error: unrecognised option `-q'
;;| type `vekt -h' for help
