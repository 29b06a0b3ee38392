;; A name alone on a line without a colon that reads as a misspelt
;; mnemonic (one slip away, or a mnemonic with one or two stray letters) is
;; warned about although orphan-labels is off; a numbered label, a name
;; with a colon, a name far from every mnemonic, or an ordinary word that
;; is one letter off a short mnemonic (end: and, found: bound, store:
;; xstore) is not, nor is a mnemonic's own name made a label with `$'.
;; args: -f bin {src} -o {out}
        lodsbb                   ;= ;! warning: `lodsbb' alone on a line is taken as a label; did you mean `lodsb'?
        halt                     ;= ;! warning: `halt' alone on a line is taken as a label; did you mean `hlt'?
        cldxx                    ;= ;! warning: `cldxx' alone on a line is taken as a label; did you mean `cld'?
        loop1                    ;=
        lodsbb2:                 ;=
        nopp:                    ;=
        start                    ;=
        end                      ;=
        found                    ;=
        store                    ;=
        pussh                    ;= ;! warning: `pussh' alone on a line is taken as a label; did you mean `push'?
        mvo                      ;= ;! warning: `mvo' alone on a line is taken as a label; did you mean `mov'?
        cmpxchgb                 ;= ;! warning: `cmpxchgb' alone on a line is taken as a label; did you mean `cmpxchg'?
        lodsb                    ;= AC
        [warning -label-like-mnemonic]
        stosbb                   ;=
        [warning +label-like-mnemonic]
        stosbb_                  ;=
        stosbbb                  ;= ;! warning: `stosbbb' alone on a line is taken as a label; did you mean `stosb'?
        $sysexit                 ;=
        $mov                     ;=
