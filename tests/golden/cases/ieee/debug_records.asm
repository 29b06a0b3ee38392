;; args: -f ieee -g
;; env: SOURCE_DATE_EPOCH=0
; Types from the lines that define the symbols: a code line is 16 (10h), a
; DW of three items an array type of three words.  A global EQU constant
; is an absolute public at frame 0; it never receives a type and is
; written with type 0.
        [global entry]
        [global limit]
        [section code]
entry:  nop
table:  dw 1, 2, 3
limit   equ 10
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
;;| ASS1,1C.
;;| ST2,C,04code.
;;| SA2,1.
;;| ASS2,7.
;;| CS15.
;;| NI1,05entry.
;;| ASI1,R2,0,+.
;;| ATI1,10.
;;| NI2,05limit.
;;| ASI2,0,A,+.
;;| ATI2,0.
;;| CS56.
;;| CO100,06ENDSYM.
;;| TY1,20,3,3.
;;| NN1,05table.
;;| ASN1,R2,1,+.
;;| ATN1,T1.
;;| SB1.
;;| LD000A00.
;;| LR(R2,0,+,4).
;;| LD000B00.
;;| LR(R2,1,+,4).
;;| LD000B00.
;;| LR(R2,3,+,4).
;;| LD000B00.
;;| LR(R2,5,+,4).
;;| CS59.
;;| SB2.
;;| LD90010002000300.
;;| CS78.
;;| ME.
