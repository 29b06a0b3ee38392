;; args: -f aout -a
;; exit: 1
;; no-output
; Symbol problems are found when the symbols are announced, in the first
; pass, which then ends the run.
        [global f:function 4]
        [global g:weird]
        [global o:object]
        [extern e:function]             ;! error: no special symbol features supported here
f:      nop                             ;! error: Linux a.out does not support symbol size information
g:      nop                             ;! error: unrecognised symbol type `weird'
o:      nop
..gotpc:
..foo:  nop                             ;! error: unrecognised special symbol `..foo'
