;; -r is the old spelling of -v; later arguments are never read.
;; args: -r -q no-such.asm
;; stdout:
;;| VEKT version 0.98.36 compiled on Jun 10 2003
;; stderr:
