;; args: -f ieee
;; env: SOURCE_DATE_EPOCH=0
; The same without -g: "??LINE" is not written, but "__VEKTDEFSEG" keeps
; index 2; the first checksum covers the header lines and ENDHEAD.
        nop
        ret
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
;;| CS16.
;;| CO100,06ENDSYM.
;;| SB2.
;;| LD90C3.
;;| CS5B.
;;| ME.
