;; args: -f aoutb -a
;; exit: 1
;; no-output
        [global h:function h]
h:      nop                             ;! error: cannot use relocatable expression as symbol size
..bar:                                  ;! error: unrecognised special symbol `..bar'
