;; args: -f ieee
;; env: SOURCE_DATE_EPOCH=0
; A section at an absolute frame: type A and its address (frame x 16), no
; alignment or size.  An offset WRT an absolute frame subtracts the
; frame's address where a WRT section would subtract the section's.
        [section screen absolute=0B800h]
        resb 2
cell:   resb 2
        [section code]
        dw cell wrt 0B800h
;; output-text:
;;| MBFVEKT,08case.asm.
;;| CO0,1DThe Harnoly Assembler 0.98.36.
;;| AD8,4,L.
;;| DT19700101000000.
;;| CO101,07ENDHEAD.
;;| CS6F.
;;| ST2,A,06screen.
;;| ASL2,B8000.
;;| ST3,C,04code.
;;| SA3,1.
;;| ASS3,2.
;;| CS2C.
;;| CS16.
;;| CO100,06ENDSYM.
;;| SB2.
;;| LD00000000.
;;| CS7C.
;;| SB3.
;;| LR(R2,2,+,L2,+,B8000,-,2).
;;| CS50.
;;| ME.
