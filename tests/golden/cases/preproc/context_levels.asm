;; args: -f bin
; %$$x names the x of the context below the top, whichever context's line
; defined it; %ifdef and %undef address it the same way.
%push a
%define %$x 1
%push b
%define %$x 2
        db %$$x, %$x            ;= 01 02
%define %$$y 3
%ifdef %$$x
        db %$$y                 ;= 03
%endif
%undef %$$x
%ifndef %$$x
        db 4                    ;= 04
%endif
%pop
        db %$y                  ;= 03
%ifndef %$x
        db 5                    ;= 05
%endif
%pop
