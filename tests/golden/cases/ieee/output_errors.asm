;; args: -f ieee
;; exit: 1
;; no-output
; References the format cannot express, found in the final pass.  An
; external is written by number alone, so an offset added to it would be
; lost: that is an error, not a silent drop.
        [extern ext]
        [section data]
target: db 0
        [section code]
        dd ext+4                ;! error: IEEE format cannot add an offset to an external reference
        call ext+2              ;! error: IEEE format cannot add an offset to an external reference
        call 1234h              ;! error: relative call to absolute address not supported by IEEE format
        dw 5 wrt code           ;! error: Source of WRT must be an offset
        [absolute 0]
        db 1                    ;! error: attempt to assemble code in [ABSOLUTE] space
