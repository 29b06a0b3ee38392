;; An option no part knows: error, and every argument is still read.
;; args: -q -a -e -Z {src} -o {out}
;; exit: 1
;; stderr:
;;| vekt: error: unrecognised option `-q'
;;| vekt: error: unrecognised option `-Z'
;;| type `vekt -h' for help
;; stdout:
;; no-output
