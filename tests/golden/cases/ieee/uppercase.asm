;; args: -f ieee -g
;; env: SOURCE_DATE_EPOCH=0
; "uppercase" upper-cases the names of sections, publics, externals and
; locals; source file names are written as they are.
        [uppercase]
        [global pubLabel]
        [extern extName]
        [section myCode]
pubLabel:
locLabel: dw extName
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
;;| ASS1,7.
;;| ST2,C,06MYCODE.
;;| SA2,1.
;;| ASS2,2.
;;| CS7B.
;;| NI1,08PUBLABEL.
;;| ASI1,R2,0,+.
;;| ATI1,10.
;;| NX1,07EXTNAME.
;;| CS7A.
;;| CO100,06ENDSYM.
;;| NN1,08LOCLABEL.
;;| ASN1,R2,0,+.
;;| ATN1,3.
;;| SB1.
;;| LD000A00.
;;| LR(R2,0,+,4).
;;| CS72.
;;| SB2.
;;| LR(X1,2).
;;| CS0F.
;;| ME.
