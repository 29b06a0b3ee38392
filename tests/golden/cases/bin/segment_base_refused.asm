;; args: -a
;; exit: 1
;; no-output
start:  mov ax, seg start       ;! error: binary output format does not support segment base references
