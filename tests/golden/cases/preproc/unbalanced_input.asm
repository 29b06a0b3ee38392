;; Unbalanced braces, parentheses and quotes give messages and the lines go
;; on; nothing is lost or read past the end of a line.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 2+1 main.asm
;;| <a>
;;| <>
;;| <(1)>
;;| <a}>
;;| %line 9+1 main.asm
;;| m {a,b
;;| [a|c]
;;| [a|c]
;;| x % y
;; stderr:
;;| main.asm:2: error: macro call expects terminating `)'
;;| main.asm:3: error: macro call expects terminating `)'
;;| main.asm:4: error: macro call expects terminating `)'
;;| main.asm:5: error: braces do not enclose all of macro parameter
;;| main.asm:10: error: braces do not enclose all of macro parameter
;;| main.asm:11: error: braces do not enclose all of macro parameter
;;| main.asm:13: error: `%ifidn' expects two comma-separated arguments
;;| main.asm:16: warning: unterminated string
;;| main.asm:16: error: 
;;| main.asm:17: error: `)' expected to terminate macro template
;;| main.asm:18: warning: unterminated string
;;| main.asm:18: fatal: unable to open include file `unterminated'
;;| main.asm:18: note: unterminated: No such file or directory
;; file: main.asm
;;| %define f(x) <x>
;;| f({a
;;| f(
;;| f((1)
;;| f({a}b)
;;| %macro m 2
;;| [%1|%2]
;;| %endmacro
;;| m {a,b
;;| m {a}}, c
;;| m {a} b, c
;;| x %{ y
;;| %ifidn ', '
;;| same
;;| %endif
;;| %error '
;;| %define g(x
;;| %include "unterminated
