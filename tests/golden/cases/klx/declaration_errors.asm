;; args: -f klx
;; exit: 1
;; no-output
; Segment and symbol declarations the format refuses; COMMON is only
; warned about, once.
        [section foo]           ;! error: new segment declared without type code
        [section bar bogus]     ;! error: unrecognised KLX segment type (bogus)
        [section baz code,x]    ;! error: value following comma must be numeric
        [section .text code]    ;! error: segment attributes specified on redeclaration of segment
        [section baz]
        [extern foo2:huge]      ;! error: unrecognised symbol type `huge'
..start:                        ;! error: unrecognised special symbol `..start'
        [common buf 10]         ;! warning: common declarations not supported: using extern
        [common buf2 10]
