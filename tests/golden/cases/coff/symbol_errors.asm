;; args: -f coff
;; exit: 1
;; no-output
;; Special symbol texts and special names the format does not know.
        global foo:function
foo:    nop             ;! error: binary format does not support any special symbol types
..start: nop            ;! error: unrecognised special symbol `..start'
..@ok:  nop
