;; %ifidn skips blanks only while both sides have tokens and the left side
;; must end exactly at the comma; %ifidni ignores case; quotes are part of a
;; string; a second comma is an error.  %ifmacro asks whether a multi-line
;; macro with an overlapping range exists (its name compared exactly).
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 7+1 main.asm
;;| idn 1
;;| %line 12+1 main.asm
;;| idn blank before comma is false
;;| %line 15+1 main.asm
;;| idn 3
;;| %line 18+1 main.asm
;;| idni 4
;;| %line 21+1 main.asm
;;| quotes differ
;;| %line 26+1 main.asm
;;| range 2 fits
;;| %line 31+1 main.asm
;;| range 0-1 fits
;;| %line 36+1 main.asm
;;| greedy fits 9
;;| %line 39+1 main.asm
;;| names compare exactly
;; stderr:
;;| main.asm:23: error: `%ifidn': more than one comma on line
;;| main.asm:41: error: `%ifmacro' expects a parameter count or nothing
;;| main.asm:43: error: `%ifmacro' expects a parameter count after `-'
;; file: main.asm
;;| %macro m3 1-3
;;| %endmacro
;;| %imacro gr 1+
;;| %endmacro
;;| %define T(c) c
;;| %ifidn a, a
;;| idn 1
;;| %endif
;;| %ifidn a , a
;;| wrong 2
;;| %else
;;| idn blank before comma is false
;;| %endif
;;| %ifidn a,  a
;;| idn 3
;;| %endif
;;| %ifidni ABC,abc
;;| idni 4
;;| %endif
;;| %ifnidn 'a',"a"
;;| quotes differ
;;| %endif
;;| %ifidn a,a,a
;;| %endif
;;| %ifmacro m3 2
;;| range 2 fits
;;| %endif
;;| %ifmacro m3 4-5
;;| wrong
;;| %elifmacro m3 0-1
;;| range 0-1 fits
;;| %endif
;;| %ifmacro m3 4+
;;| wrong
;;| %elifmacro gr 9
;;| greedy fits 9
;;| %endif
;;| %ifnmacro GR
;;| names compare exactly
;;| %endif
;;| %ifmacro m3 x
;;| %endif
;;| %ifmacro m3 2-
;;| %endif
