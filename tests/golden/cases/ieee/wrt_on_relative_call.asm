;; args: -f ieee
;; exit: 1
;; no-output
; A relative field cannot be taken WRT a section.  (The message ends in a
; blank, which only a stderr block can show.)
        [section data]
target: db 0
        [section code]
        call target wrt code
;; stderr:
;;| case.asm:9: error: target of WRT must be a section 
