;; args: -f ieee
;; exit: 1
;; no-output
; Only 2-byte fields can hold a segment base.
        [section data]
label:  dw seg label
        dd seg label            ;! error: IEEE format can only handle 2-byte segment base references
