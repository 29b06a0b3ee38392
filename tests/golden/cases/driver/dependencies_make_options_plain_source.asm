;; With -MT and -MP, -M writes the rule as gcc does; the plain source
;; (-a) reads no include file, so only the source is listed.
;; args: -a -M -MT "the target" -MP -f elf main.asm -D_={src}
;; stderr:
;; stdout:
;;| the target: main.asm
;; file: main.asm
;;| nop
