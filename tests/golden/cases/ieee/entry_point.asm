;; args: -f ieee
;; env: SOURCE_DATE_EPOCH=0
; ..start in section 2 at offset 0 gives the start address record.
        [section code]
..start:
        nop
;; output-text:
;;| MBFVEKT,08case.asm.
;;| CO0,1DThe Harnoly Assembler 0.98.36.
;;| AD8,4,L.
;;| DT19700101000000.
;;| CO101,07ENDHEAD.
;;| CS6F.
;;| ST2,C,04code.
;;| SA2,1.
;;| ASS2,1.
;;| ASG,R2,0,+.
;;| CS18.
;;| CS16.
;;| CO100,06ENDSYM.
;;| SB2.
;;| LD90.
;;| CS65.
;;| ME.
