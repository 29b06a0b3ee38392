;; args: -f as86 -a
;; exit: 1
;; no-output
; A relative field whose target is a plain number has no form in the file:
; it is refused rather than dropped.
        [extern ext]
        dw ext wrt 5            ;! error: WRT not supported by as86 output format
        dw seg ext              ;! error: as86 format does not support segment base references
        call 1234h              ;! error: as86 format does not support relative references to absolute addresses
        [bits 32]
        call 1234h              ;! error: as86 format does not support relative references to absolute addresses
        [absolute 0]
        db 1                    ;! error: attempt to assemble code in [ABSOLUTE] space
        resb 4
