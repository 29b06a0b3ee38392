;; args: -f bin
;; exit: 1
;; no-output
; BITS 64 needs the x64 processor level; the default level allows it.
        cpu p4
        bits 64                 ;! error: cannot specify 64-bit segment on processor below an x64
        cpu x64
        bits 64
        cdqe
