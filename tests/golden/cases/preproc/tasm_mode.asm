;; With -t: TASM directive words without % (ifdifi becomes a condition that
;; is false), the empty TASM words of the standard set, and %arg, %local and
;; %stacksize building frame-relative definitions.
;; args: -t -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 1+1 main.asm
;;|  
;;|  
;;|
;;| yes
;;| %line 1+1 frame.inc
;;| included
;;| %line 13+1 main.asm
;;| (ebp+8) (ebp+12) (ebp+16)
;;| %line 16+1 main.asm
;;| (bp+6) (bp+8)
;;| %line 19+1 main.asm
;;| (bp+4)
;;| %line 24+1 main.asm
;;| (ebp-4) (ebp-8) (ebp-12) 16
;;| %line 28+1 main.asm
;;|  
;; stderr:
;;| main.asm:26: error: `%stacksize' invalid size type
;;| main.asm:27: error: Invalid size type for `%arg' missing directive
;; file: main.asm
;;| IDEAL
;;| P386
;;|   if 1
;;| yes
;;|   else
;;| no
;;| endif
;;| ifdifi a, b
;;| never
;;| endif
;;| include 'frame.inc'
;;| %arg a:word, b:dword, c:byte
;;| a b c
;;| %stacksize small
;;| %arg first:word, second:qword
;;| first second
;;| %stacksize large
;;| %arg only:tword
;;| only
;;| %stacksize flat
;;| %push proc
;;| %assign %$localsize 0
;;| %local x:dword, y:byte, z:qword
;;| x y z %$localsize
;;| %pop
;;| %stacksize huge
;;| %arg bad:float
;;| END
;; file: frame.inc
;;| included
