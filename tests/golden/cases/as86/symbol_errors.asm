;; args: -f as86 -a
;; exit: 1
;; no-output
; Found when the symbols are announced (first pass), which ends the run.
        [global foo:function]
foo:    nop                     ;! error: as86 format does not support any special symbol types
..foo:  nop                     ;! error: unrecognised special symbol `..foo'
..@ok:  nop
