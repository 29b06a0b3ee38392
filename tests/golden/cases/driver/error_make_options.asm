;; The -M family: -MF, -MT and -MQ need a parameter; an unknown letter
;; after -M is an error, no longer taken as -M.
;; args: -D_={src} -Mx -MQ "" -MF
;; exit: 1
;; stderr:
;;| vekt: error: unrecognised option `-Mx'
;;| vekt: error: option `-MQ' requires an argument
;;| vekt: error: option `-MF' requires an argument
;;| vekt: error: no input file specified
;;| type `vekt -h' for help
;; no-output
