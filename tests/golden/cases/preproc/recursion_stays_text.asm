;; A macro never expands inside its own expansion: the inner reference or
;; call goes out as ordinary text, for single-line and multi-line macros and
;; for macros that call each other.
;; args: -e main.asm -D_={src}
;; stdout:
;;| %line 4+1 main.asm
;;| self+1 ping pong ping
;;|
;;| f(2)+2
;;| %line 11+1 main.asm
;;| rec 1
;;| %line 11+0 main.asm
;;| got 1
;;| %line 18+1 main.asm
;;| even
;; stderr:
;; file: main.asm
;;| %define self self+1
;;| %define ping pong ping
;;| %define pong ping pong
;;| self ping
;;| %define f(x) f(x)+x
;;| f(2)
;;| %macro rec 1
;;| rec %1
;;| got %1
;;| %endmacro
;;| rec 1
;;| %macro even 0
;;| odd
;;| %endmacro
;;| %macro odd 0
;;| even
;;| %endmacro
;;| even
