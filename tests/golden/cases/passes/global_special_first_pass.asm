;; args: -a
;; exit: 1
;; no-output
; The special text reaches the format with the label's definition in the
; first pass; the flat binary has no symbol types.
        [global foo:function]
foo:    nop                     ;! error: binary format does not support any special symbol types
