;; -E sends every report, the usage hint included, to the file.
;; args: -E {out} -q {src}
;; exit: 1
;; stderr:
;; output-text:
;;| vekt: error: unrecognised option `-q'
;;| type `vekt -h' for help
