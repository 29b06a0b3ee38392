;; args: -f ieee
;; env: SOURCE_DATE_EPOCH=0
; Publics of sections and absolute publics share one numbering; an
; absolute public's address is its frame x 16 plus its offset.
        [global first]
        [global second]
        [global absolute_one]
        [section one]
first:  db 1
        [section two]
second: db 2
absolute_one equ 1234h:10h
;; output-text:
;;| MBFVEKT,08case.asm.
;;| CO0,1DThe Harnoly Assembler 0.98.36.
;;| AD8,4,L.
;;| DT19700101000000.
;;| CO101,07ENDHEAD.
;;| CS6F.
;;| ST2,C,03one.
;;| SA2,1.
;;| ASS2,1.
;;| ST3,C,03two.
;;| SA3,1.
;;| ASS3,1.
;;| CS29.
;;| NI1,05first.
;;| ASI1,R2,0,+.
;;| NI2,06second.
;;| ASI2,R3,0,+.
;;| NI3,0Cabsolute_one.
;;| ASI3,12340,10,+.
;;| CS69.
;;| CO100,06ENDSYM.
;;| SB2.
;;| LD01.
;;| CS5D.
;;| SB3.
;;| LD02.
;;| CS2C.
;;| ME.
