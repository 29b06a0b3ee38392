;; A name alone on a line without a colon that reads as a misspelt
;; mnemonic (one edit away, or a mnemonic with one or two stray letters) is
;; warned about although orphan-labels is off; a numbered label, a name
;; with a colon or a name far from every mnemonic is not.
;; args: -f bin {src} -o {out}
        lodsbb                   ;= ;! warning: `lodsbb' alone on a line is taken as a label; did you mean `lodsb'?
        halt                     ;= ;! warning: `halt' alone on a line is taken as a label; did you mean `hlt'?
        cldxx                    ;= ;! warning: `cldxx' alone on a line is taken as a label; did you mean `cld'?
        loop1                    ;=
        lodsbb2:                 ;=
        nopp:                    ;=
        start                    ;=
        lodsb                    ;= AC
        [warning -label-like-mnemonic]
        stosbb                   ;=
        [warning +label-like-mnemonic]
        stosbb_                  ;=
        stosbbb                  ;= ;! warning: `stosbbb' alone on a line is taken as a label; did you mean `stosb'?
