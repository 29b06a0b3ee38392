;; -e with the plain source: "%line" markers in the input set the position,
;; and the output gets a marker wherever the position does not follow on.
;; Line 10 of m.inc yields three lines (increment 0): 10+0 comes before the
;; second of them, 11+1 before line 11; a step of two lines is written as
;; an empty line instead of a marker.
;; args: -a -e main.asm -D_={src}
;; stdout:
;;| %line 1+1 main.asm
;;| first
;;| second
;;| %line 10+1 m.inc
;;| ten-a
;;| %line 10+0 m.inc
;;| ten-b
;;| ten-c
;;| %line 11+1 m.inc
;;| eleven
;;| twelve
;;|
;;| fourteen
;;| %line 20+1 m.inc
;;| twenty
;;| %line 5+1 main.asm
;;| back
;;| %line 100 is no marker
;; stderr:
;; file: main.asm
;;| first
;;| second
;;| %line 10+0 m.inc
;;| ten-a
;;| ten-b
;;| ten-c
;;| %line 11+1 m.inc
;;| eleven
;;| twelve
;;| %line 14+1 m.inc
;;| fourteen
;;| %line 20+1 m.inc
;;| twenty
;;| %line 5+1 main.asm
;;| back
;;| %line 100 is no marker
