;; args: -a
; The orphan-label class is off by default; the directive switches it.
lonely0
        [warning +orphan-labels]
lonely1                         ;! warning: label alone on a line without a colon might be in error
        [warning -orphan-labels]
lonely2
        [warning orphan-labels]
lonely3                         ;! warning: label alone on a line without a colon might be in error
        nop                     ;= 90
