;; Keywords are compared with letter case: BIN is not bin.  Fatal: the
;; parse stops at once.
;; args: -f BIN -q {src}
;; exit: 1
;; stderr:
;;| vekt: fatal: unrecognised output format `BIN' - use -hf for a list
;;| type `vekt -h' for help
;; stdout:
