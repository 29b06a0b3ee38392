;; args: -a
        nop                     ;= 90
        resb 3                  ;= 00 00 00     ;! warning: uninitialised space declared in code section: zeroing
        [section .data]
        resw 2                  ;= 00 00 00 00  ;! warning: uninitialised space declared in data section: zeroing
