;; TIMES copies are produced one by one and kept in memory by every output
;; format, so a line whose copies would exceed 256 MB is refused at once (the
;; 2 GB limit of a line comes first).  256 MB exactly is allowed, but too slow
;; for a test; a single large reservation is not a TIMES line.
;; exit: 1
;; no-output
        times 0x7fffffff db 0x90          ;! error: TIMES output of this line exceeds 256 MB
        times 0x10000001 nop              ;! error: TIMES output of this line exceeds 256 MB
        times 0x08000001 dw 1             ;! error: TIMES output of this line exceeds 256 MB
        times 0x4000000 db 1, 2, 3, 4, 5  ;! error: TIMES output of this line exceeds 256 MB
        times 0x40000000 db 1, 2, 3       ;! error: line size exceeds 2 GB
        times 0x7fffffff db ""
        times 4 db 0x90
