;; Busy macros stay text; parameters, nested parentheses and braced
;; arguments; %xdefine freezes its body; case rules of %define and
;; %idefine; %undef; a name both with and without parameters; the
;; wrong number of arguments (warning class macro-params, switched on).
;; args: -e -w+macro-params main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 3+1 main.asm
;;| a b
;;| %line 6+1 main.asm
;;| [1+2] [(1)+(2)] [a,b+c] [+1]
;;| [3+4] [3+4]
;;| sum
;;| %line 13+1 main.asm
;;| 1 2
;;| %line 16+1 main.asm
;;| 1 1 1 LOW 2
;;|
;;| up
;;| %line 22+1 main.asm
;;| f(1,2) f
;;| a}
;;| 1
;; stderr:
;;| main.asm:20: warning: single-line macro `one' defined both with and without parameters
;;| main.asm:22: warning: macro `f' exists, but not taking 2 parameters
;;| main.asm:23: error: braces do not enclose all of macro parameter
;;| main.asm:24: error: macro call expects terminating `)'
;; file: main.asm
;;| %define a b
;;| %define b a
;;| a b
;;| %define twice(x) x x
;;| %define sum(x,y) [x+y]
;;| sum(1, 2) sum ((1),(2)) sum({a,b},c) sum( {} , 1 )
;;| twice(sum(3,4))
;;| sum
;;| %define v 1
;;| %xdefine frozen v
;;| %define live v
;;| %define v 2
;;| frozen live
;;| %idefine Up 1
;;| %define low 2
;;| UP up Up LOW low
;;| %undef uP
;;| up
;;| %define one 1
;;| %define one(x) x
;;| %define f(x) x
;;| f(1,2) f
;;| f({a}b)
;;| f(1
