;; args: -f ieee
;; exit: 1
;; no-output
        [extern ext:far]        ;! error: unrecognised symbol type `far'
        [section a align=3]     ;! error: invalid alignment value 3
        [section b align=x]     ;! error: segment alignment should be numeric
        [section c absolute=q]  ;! error: argument to `absolute' segment attribute should be numeric
        [section a private]     ;! warning: segment attributes specified on redeclaration of segment: ignoring
