;; No file name at all ({src} only appears as a -D value, so the runner
;; adds no input file).
;; args: -a -e -D_={src}
;; exit: 1
;; stderr:
;;| vekt: error: no input file specified
;;| type `vekt -h' for help
