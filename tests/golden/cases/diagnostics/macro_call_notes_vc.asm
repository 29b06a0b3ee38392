;; Under -X vc the notes take the same form as the line they annotate,
;; also for the position quoted in their text.
;; args: -X vc -f bin {src} -o {out}
;; exit: 1
;; no-output
;; stderr:
;;| case.asm(15) : error: invalid combination of opcode and operands
;;| case.asm(12) : note: in macro `twice' called from case.asm(15)
;;| case.asm(15) : error: invalid combination of opcode and operands
;;| case.asm(13) : note: in macro `twice' called from case.asm(15)
%macro twice 1
        push %1
        pop %1
%endmacro
        twice al
