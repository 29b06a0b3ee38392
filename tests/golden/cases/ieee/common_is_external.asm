;; args: -f ieee
;; env: SOURCE_DATE_EPOCH=0
; A COMMON symbol is written as an external only: its size (100) appears
; nowhere in the file.
        [common buf 100]
        dw buf
;; output-text:
;;| MBFVEKT,08case.asm.
;;| CO0,1DThe Harnoly Assembler 0.98.36.
;;| AD8,4,L.
;;| DT19700101000000.
;;| CO101,07ENDHEAD.
;;| CS6F.
;;| ST2,C,0C__VEKTDEFSEG.
;;| SA2,1.
;;| ASS2,2.
;;| CS47.
;;| NX1,03buf.
;;| CS67.
;;| CO100,06ENDSYM.
;;| SB2.
;;| LR(X1,2).
;;| CS42.
;;| ME.
