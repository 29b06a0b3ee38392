;; args: -a
;; exit: 1
;; no-output
        [section .text align=16]        ;! error: cannot specify an alignment to the `.text' section
        [section .data align=3]         ;! error: argument to `align' is not a power of two
        [section .data align=0x10]      ;! error: argument to `align' is not numeric
        [section .code]                 ;! error: segment name `.code' not recognised
