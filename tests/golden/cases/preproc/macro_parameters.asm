;; Ranges with defaults, greedy last parameters, braced arguments, %0 and
;; %rotate in both directions, and the warning (class macro-params, on here)
;; for a call with a count no definition takes.
;; args: -e -w+macro-params main.asm -D_={src}
;; stdout:
;;| %line 4+1 main.asm
;;| <1|five|six>
;;| <1|2|six>
;;| <1|2|3>
;;| %line 10+1 main.asm
;;| [a][]
;;| [a][b, c]
;;| %line 15+1 main.asm
;;| (a,b)(c)
;;| ( x )()
;;| %line 20+1 main.asm
;;| 0
;;| 1
;;| 3
;;| 1
;;| 1
;;| %line 34+1 main.asm
;;| a b c
;;| %line 34+0 main.asm
;;| b c a
;;| a b c
;;| c a b
;;| %line 37+1 main.asm
;;| two 1
;;| two 1,2,3
;; stderr:
;;| main.asm:37: warning: macro `two' exists, but not taking 1 parameters
;;| main.asm:38: warning: macro `two' exists, but not taking 3 parameters
;; file: main.asm
;;| %macro def 1-3 five,six
;;| <%1|%2|%3>
;;| %endmacro
;;| def 1
;;| def 1,2
;;| def 1,2,3
;;| %macro greedy 1-2+
;;| [%1][%2]
;;| %endmacro
;;| greedy a
;;| greedy a, b, c
;;| %macro braces 2
;;| (%1)(%2)
;;| %endmacro
;;| braces {a,b},c
;;| braces { x } , {}
;;| %macro count 0-*
;;| %0
;;| %endmacro
;;| count
;;| count a
;;| count a,b,c
;;| count ,
;;| count a,
;;| %macro rot 3
;;| %1 %2 %3
;;| %rotate 1
;;| %1 %2 %3
;;| %rotate -1
;;| %1 %2 %3
;;| %rotate -4
;;| %1 %2 %3
;;| %endmacro
;;| rot a,b,c
;;| %macro two 2
;;| %endmacro
;;| two 1
;;| two 1,2,3
