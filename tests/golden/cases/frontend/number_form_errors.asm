;; no-output
;; exit: 1
; Malformed prefixed numbers are refused rather than read as something else.
        dd 0b102                ;! error: expression syntax error
        dd 0x_                  ;! error: expression syntax error
        dd 0b1010b              ;! error: expression syntax error
