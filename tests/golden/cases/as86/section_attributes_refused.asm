;; args: -f as86 -a
;; exit: 1
;; no-output
        [section .text align=16]        ;! error: segment name `.text align=16' not recognised
        [section .bss]
        [section .rodata]               ;! error: segment name `.rodata' not recognised
