;; Unterminated strings, brackets and macro parameter lists get their
;; messages, line by line; the run goes on to the end of the file.
;; exit: 1
;; no-output
        db "abc              ;! warning: unterminated string ;! error: expression syntax error
        db 'x                ;! warning: unterminated string ;! error: expression syntax error
        mov ax, [bx          ;! error: parser: expecting ]
        mov ax, (1 + (2      ;! error: expecting `)'
%define a(x                  ;! error: `)' expected to terminate macro template
        nop
%if 1                        ;! fatal: expected `%endif' before end of file
