;; args: -a
;; exit: 1
;; no-output
        [foo bar]               ;! error: unrecognised directive [foo]
        [ORG 100h]              ;! error: unrecognised directive [ORG]
