;; args: -a
;; exit: 1
;; no-output
        [warning foo]           ;! error: invalid warning id in WARNING directive
        [warning +]             ;! error: invalid warning id in WARNING directive
