;; -M with the plain source: the target is the derived output name.
;; args: -a -M -f elf main.asm -D_={src}
;; stderr:
;; stdout:
;;| main.o: main.asm
;; file: main.asm
;;| nop
