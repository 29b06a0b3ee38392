;; args: -a
;; exit: 1
;; no-output
        [cpu 286]
        [bits 32]               ;! error: cannot specify 32-bit segment on processor below a 386
        [bits 64]               ;! error: cannot specify 64-bit segment on processor below an x64
        [bits 48]               ;! error: `48' is not a valid segment size; must be 16, 32 or 64
        [cpu z80]               ;! error: unknown 'cpu' type
        [cpu i386]              ;! error: unknown 'cpu' type
