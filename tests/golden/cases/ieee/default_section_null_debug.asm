;; args: -f ieee -F null -g
;; env: SOURCE_DATE_EPOCH=0
; With the null debug format there is no "??LINE": "__VEKTDEFSEG" is
; section 1, and -g adds nothing.
        nop
        ret
;; output-text:
;;| MBFVEKT,08case.asm.
;;| CO0,1DThe Harnoly Assembler 0.98.36.
;;| AD8,4,L.
;;| DT19700101000000.
;;| CO101,07ENDHEAD.
;;| CS6F.
;;| ST1,C,0C__VEKTDEFSEG.
;;| SA1,1.
;;| ASS1,2.
;;| CS44.
;;| CS16.
;;| CO100,06ENDSYM.
;;| SB1.
;;| LD90C3.
;;| CS5A.
;;| ME.
