;; %%labels differ per call; a label before a call comes out on a line of
;; its own (a colon added when none was written) unless the body uses %00;
;; %+1 and %-1 give a condition code and its inverse, with the errors for a
;; code without inverse and for an argument that is no condition code.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 5+1 main.asm
;;| jmp ..@0.over
;;| %line 5+0 main.asm
;;| ..@0.over:
;;| %line 6+1 main.asm
;;| jmp ..@1.over
;;| %line 6+0 main.asm
;;| ..@1.over:
;;| %line 10+1 main.asm
;;| lbl1: 
;;| %line 10+0 main.asm
;;| op 1
;;| %line 11+1 main.asm
;;| lbl2 :
;;| %line 11+0 main.asm
;;| op 2
;;| %line 12+1 main.asm
;;| lbl3:
;;| %line 12+0 main.asm
;;| op 3
;;| %line 16+1 main.asm
;;| here: db 4
;;| : db 5
;;| %line 23+1 main.asm
;;| je short ..@7.t
;;| %line 23+0 main.asm
;;| jne short ..@7.f
;;| ..@7.t: ..@7.f:
;;| %line 24+1 main.asm
;;| jnc short ..@8.t
;;| %line 24+0 main.asm
;;| jc short ..@8.f
;;| ..@8.t: ..@8.f:
;;| %line 25+1 main.asm
;;| jpe short ..@9.t
;;| %line 25+0 main.asm
;;| jpo short ..@9.f
;;| ..@9.t: ..@9.f:
;;| %line 26+1 main.asm
;;| jcxz short ..@10.t
;;| %line 26+0 main.asm
;;| j short ..@10.f
;;| ..@10.t: ..@10.f:
;;| %line 27+1 main.asm
;;| j short ..@11.t
;;| %line 27+0 main.asm
;;| j short ..@11.f
;;| ..@11.t: ..@11.f:
;; stderr:
;;| main.asm:26: error: (jif:2) condition code `cxz' is not invertible
;;| main.asm:20: note: in macro `jif' called from main.asm:26
;;| main.asm:27: error: (jif:1) macro parameter 1 is not a condition code
;;| main.asm:19: note: in macro `jif' called from main.asm:27
;;| main.asm:27: error: (jif:2) macro parameter 1 is not a condition code
;;| main.asm:20: note: in macro `jif' called from main.asm:27
;; file: main.asm
;;| %macro skip 0
;;| jmp %%over
;;| %%over:
;;| %endmacro
;;| skip
;;| skip
;;| %macro body 1
;;| op %1
;;| %endmacro
;;| lbl1: body 1
;;| lbl2 body 2
;;| lbl3:body 3
;;| %macro named 1
;;| %00: db %1
;;| %endmacro
;;| here: named 4
;;| named 5
;;| %macro jif 1
;;| j%+1 short %%t
;;| j%-1 short %%f
;;| %%t: %%f:
;;| %endmacro
;;| jif e
;;| jif NC
;;| jif pe
;;| jif cxz
;;| jif eax
