;; args: -a {src} -o {out} -l {lst}
        nop
        [list -]
        int3
        [list +]
        ret
        [list -]
; Hidden lines keep their numbers; the line that switches the listing
; off is still listed under its own number.
;; listing:
;;|      1                                  ;; args: -a {src} -o {out} -l {lst}
;;|      2 00000000 90                              nop
;;|      3                                          [list -]
;;|      6 00000002 C3                              ret
;;|      7                                          [list -]
