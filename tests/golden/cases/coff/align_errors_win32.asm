;; args: -f win32
;; exit: 1
;; no-output
;; Alignment words Win32 cannot take.
section .a data align=abc    ;! error: argument to `align' is not numeric
section .b data align=       ;! error: argument to `align' is not numeric
section .c data align=12     ;! error: argument to `align' is not a power of two
section .d data align=0      ;! error: argument to `align' is not a power of two
section .e data align=128    ;! error: Win32 cannot align sections to better than 64-byte boundaries
section .f data ALIGN=64 info
