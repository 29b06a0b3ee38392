;; %assign evaluates at once; a label is never accepted: before its
;; definition it is undefined (the count is critical in the first pass),
;; afterwards it is relocatable.  Each message comes once, not again in the
;; final pass.
;; args: -f bin {src} -o {out}
;; exit: 1
;; no-output
%assign before later      ;! error: symbol `later' not defined before use
later: nop
%assign after later       ;! error: non-constant value given to `%assign'
%if later                 ;! error: non-constant value given to `%if'
%endif
