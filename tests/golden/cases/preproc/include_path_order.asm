;; The name as written is tried first, then the -I directories, the one
;; given last first; a directory ending in '/' gets no second one; macros
;; in the name expand; the included file has its own numbering.
;; args: -e main.asm -I dirA -I dirB/ -D_={src}
;; stdout:
;;| %line 1+1 both.inc
;;| right: dirB "both.inc"
;;| %line 1+1 nested.inc
;;| nested from dirA
;;| %line 3+1 both.inc
;;| after nested 3
;;| %line 1+1 onlyA.inc
;;| onlyA
;;| %line 1+1 here.inc
;;| here
;;| %line 1+1 sub/deep.inc
;;| deep
;;| %line 6+1 main.asm
;;| back 6 "main.asm"
;; stderr:
;; file: main.asm
;;| %define SUB sub
;;| %include "both.inc"
;;| %include 'onlyA.inc'
;;| %include 'here.inc'
;;| %include 'SUB/deep.inc'
;;| back __LINE__ __FILE__
;; file: dirA/both.inc
;;| wrong: dirA
;; file: dirB/both.inc
;;| right: dirB __FILE__
;;| %include 'nested.inc'
;;| after nested __LINE__
;; file: dirA/nested.inc
;;| nested from dirA
;; file: dirA/onlyA.inc
;;| onlyA
;; file: here.inc
;;| here
;; file: dirA/here.inc
;;| wrong
;; file: dirB/sub/deep.inc
;;| deep
