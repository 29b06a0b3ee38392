;; args: -a
;; exit: 1
;; no-output
; Never defined, so only the final pass hands the declaration to the format.
        [global bar:data]       ;! error: binary format does not support any special symbol types
        nop
