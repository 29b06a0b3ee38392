;; args: -f bin
;; exit: 1
;; no-output
; A 64-bit TIMES count is refused rather than cut to 32 bits.
        bits 64
        times 0x100000000 nop   ;! error: TIMES value 4294967296 is too large
        times 0x80000000 nop    ;! error: TIMES value 2147483648 is too large
        times -1 nop            ;! error: TIMES value -1 is negative
