;; no-output
;; exit: 1
; Values not known when ORG is met keep the old message.
        org LATER + 1           ;! error: argument to ORG should be numeric
        org $$                  ;! error: argument to ORG should be numeric
LATER   equ 100h
        nop
