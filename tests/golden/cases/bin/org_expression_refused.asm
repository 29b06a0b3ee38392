;; no-output
;; exit: 1
; Values not known when ORG is met keep the old message; a malformed
; expression gets the evaluator's own.
        org LATER + 1           ;! error: argument to ORG should be numeric
        org $$                  ;! error: argument to ORG should be numeric
        org (1                  ;! error: expecting `)'
        org 1/0                 ;! error: division by zero
LATER   equ 100h
        nop
