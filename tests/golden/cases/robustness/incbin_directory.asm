;; INCBIN of a directory is a file that cannot be opened.
;; exit: 1
;; no-output
        incbin "."                       ;! error: `incbin': unable to open file `.' ;! note: .: Is a directory
