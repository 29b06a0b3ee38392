;; args: -f ieee -g
;; env: SOURCE_DATE_EPOCH=0
; No section directives: the first line record creates "__VEKTDEFSEG",
; which comes after the debug format's "??LINE" (index 1).  Each output
; call leaves a line record: file 0, the line, the location's address.
        nop
        ret
;; output-text:
;;| MBFVEKT,08case.asm.
;;| CO0,1DThe Harnoly Assembler 0.98.36.
;;| AD8,4,L.
;;| DT19700101000000.
;;| C0105,08case.asm.
;;| CO101,07ENDHEAD.
;;| CS45.
;;| ST1,C,06??LINE.
;;| SA1,1.
;;| ASS1,E.
;;| ST2,C,0C__VEKTDEFSEG.
;;| SA2,1.
;;| ASS2,2.
;;| CS7B.
;;| CS16.
;;| CO100,06ENDSYM.
;;| SB1.
;;| LD000600.
;;| LR(R2,0,+,4).
;;| LD000700.
;;| LR(R2,1,+,4).
;;| CS6F.
;;| SB2.
;;| LD90C3.
;;| CS28.
;;| ME.
