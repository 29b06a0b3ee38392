;; args: -f coff
;; exit: 1
;; no-output
;; Standard COFF has neither informational sections nor alignment words;
;; both are errors of the first pass, and other words are ignored quietly.
section .a info         ;! error: standard COFF does not support informational sections
section .b align=16     ;! error: standard COFF does not support section alignment specification
section .c data whatever
