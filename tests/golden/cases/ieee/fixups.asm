;; args: -f ieee
;; env: SOURCE_DATE_EPOCH=0
; The LR line of each kind of reference: an address, a segment base, a
; relative call, WRT a section and the forms for an external.  Sections
; declared by the source start at index 2 ("??LINE" of the default debug
; format keeps 1); a fixed field is counted once in the section size.
        [extern ext]
        [section data]
        times 16 db 0
target: db 1
        [section code]
        dd target               ; address of data:10h
        dw seg target           ; its segment base
        call target             ; 16-bit relative, field at the end
        dw target wrt code
        dw ext wrt code
        call ext
        dw seg ext
;; output-text:
;;| MBFVEKT,08case.asm.
;;| CO0,1DThe Harnoly Assembler 0.98.36.
;;| AD8,4,L.
;;| DT19700101000000.
;;| CO101,07ENDHEAD.
;;| CS6F.
;;| ST2,C,04data.
;;| SA2,1.
;;| ASS2,11.
;;| ST3,C,04code.
;;| SA3,1.
;;| ASS3,12.
;;| CS27.
;;| NX1,03ext.
;;| CS7B.
;;| CO100,06ENDSYM.
;;| SB2.
;;| LD0000000000000000000000000000000001.
;;| CS5D.
;;| SB3.
;;| LR(R2,10,+,4).
;;| LR(L2,10,/,2).
;;| LDE8.
;;| LR(R2,10,+,P,-,2,-,2).
;;| LR(R2,10,+,L2,+,L3,-,2).
;;| LR(X1,Y1,+,L3,-,2).
;;| LDE8.
;;| LR(X1,P,-,2,-,2).
;;| LR(Y1,10,/,2).
;;| CS31.
;;| ME.
