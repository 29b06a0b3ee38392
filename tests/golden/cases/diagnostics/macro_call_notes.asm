;; An error in a line a macro produced names, below the call-site line, the
;; body line of every macro level and the line that called it.  A %rep
;; block is no call.
;; args: -f bin main.asm -o out.bin -D_={src}
;; exit: 1
;; no-output
;; stderr:
;;| main.asm:3: error: invalid combination of opcode and operands
;;| mac.inc:3: note: in macro `inner' called from mac.inc:7
;;| mac.inc:7: note: in macro `print' called from main.asm:3
;;| main.asm:6: error: invalid combination of opcode and operands
;;| mac.inc:3: note: in macro `inner' called from main.asm:5
;; file: mac.inc
;;| %macro inner 1
;;|   mov al, %1
;;|   push al
;;| %endmacro
;;| %macro print 1
;;|   nop
;;|   inner %1
;;| %endmacro
;; file: main.asm
;;| %include "mac.inc"
;;|   nop
;;|   print 5
;;| %rep 1
;;|   inner 3
;;| %endrep
