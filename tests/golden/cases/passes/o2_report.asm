;; args: -a -O2v {src} -o {out}
;; stdout:
;;| info:: assembly required 1+2+1 passes
; Nothing moves: two optimisation passes, the stabilising pass, the final.
start:  nop             ;= 90
        jmp start       ;= EB FD
