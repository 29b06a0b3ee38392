;; args: -f ieee
;; env: SOURCE_DATE_EPOCH=0
; A global label announced before anything has been assembled (no section
; exists yet in the first pass) is still a public of the default section,
; not an external.
        [global start]
start:  nop
;; output-text:
;;| MBFVEKT,08case.asm.
;;| CO0,1DThe Harnoly Assembler 0.98.36.
;;| AD8,4,L.
;;| DT19700101000000.
;;| CO101,07ENDHEAD.
;;| CS6F.
;;| ST2,C,0C__VEKTDEFSEG.
;;| SA2,1.
;;| ASS2,1.
;;| CS46.
;;| NI1,05start.
;;| ASI1,R2,0,+.
;;| CS6A.
;;| CO100,06ENDSYM.
;;| SB2.
;;| LD90.
;;| CS65.
;;| ME.
