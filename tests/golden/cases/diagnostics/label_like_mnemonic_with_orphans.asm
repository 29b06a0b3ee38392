;; With orphan-labels on as well, a line gets both warnings.
;; args: -w+orphan-labels -f bin {src} -o {out}
        lodsbb                   ;= ;! warning: label alone on a line without a colon might be in error ;! warning: `lodsbb' alone on a line is taken as a label; did you mean `lodsb'?
