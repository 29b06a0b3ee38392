;; A call left open inside the argument of another ends where the outer
;; expansion ends: the outer macro is usable again on the next line.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 3+1 main.asm
;;| [3+4() sum(3,4()]
;;| 5 5
;; stderr:
;;| main.asm:3: error: macro call expects terminating `)'
;;| main.asm:3: error: macro call expects terminating `)'
;;| main.asm:3: error: macro call expects terminating `)'
;; file: main.asm
;;| %define twice(x) x x
;;| %define sum(x,y) [x+y]
;;| twice(sum(3,4()
;;| twice(5)
