;; --version is -v.
;; args: --version -D_={src}
;; stdout:
;;| VEKT version 0.98.36 compiled on Jun 10 2003
;; stderr:
;; no-output
