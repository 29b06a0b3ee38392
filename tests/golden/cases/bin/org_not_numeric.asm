;; args: -a
;; exit: 1
;; no-output
        [org start]             ;! error: argument to ORG should be numeric
start:  nop
