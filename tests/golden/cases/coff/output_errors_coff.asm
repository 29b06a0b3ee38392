;; args: -f coff
;; exit: 1
;; no-output
;; References COFF cannot express, reported in the final pass; the object
;; is not kept.
        extern ext
        dw ext          ;! error: COFF format does not support non-32-bit relocations
        dd seg ext      ;! error: COFF format does not support segment base references
[bits 16]
        call ext        ;! error: COFF format does not support 16-bit relocations
[bits 32]
        call 1234h      ; fine in COFF: relative to .absolut
[absolute 0]
        db 1            ;! error: attempt to assemble code in [ABSOLUTE] space
here:   resb 4
