;; args: -a -O3v {src} -o {out}
;; exit: 1
;; no-output
;; stdout:
;;| info:: assembly required 1+15+1 passes
;; stderr:
;;| case.asm:14: error: phase error detected at end of assembly.
; The jump's own size decides the padding after it: short makes the target
; too far, near brings it back in range, so no pass leaves the label alone.
; -O3: the pass limit is 17, and the last pass still produces code.
a:      jmp b
m:      times 134-3*(m-a) db 0
b:      nop
