;; -v prints the version line and stops before the input is looked at.
;; args: -v
;; stdout:
;;| VEKT version 0.98.36 compiled on Jun 10 2003
;; stderr:
;; no-output
