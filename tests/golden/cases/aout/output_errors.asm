;; args: -f aout -a
;; exit: 1
;; no-output
        [extern ext]
        dd ext wrt 5                    ;! error: Linux a.out format does not support any use of WRT
        call ext wrt 5                  ;! error: Linux a.out format does not support any use of WRT
        dw seg ext                      ;! error: a.out format does not support segment base references
        [absolute 0]
        db 1                            ;! error: attempt to assemble code in [ABSOLUTE] space
        resb 4
