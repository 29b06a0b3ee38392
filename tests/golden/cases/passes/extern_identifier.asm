;; args: -a
;; exit: 1
;; no-output
        [extern 9lives]         ;! error: identifier expected after EXTERN
        [global a-b]            ;! error: identifier expected after GLOBAL
        [global $ok]
        nop
