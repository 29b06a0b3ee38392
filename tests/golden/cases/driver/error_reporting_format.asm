;; -X takes gnu or vc in any letter case; anything else is fatal.
;; args: -XVC -X Gnu -X msvc {src}
;; exit: 1
;; stderr:
;;| vekt: fatal: unrecognized error reporting format `msvc'
;;| type `vekt -h' for help
