;; %rep repeats its body; counts of 0 or less give nothing; %exitrep ends
;; the block at once; nested blocks multiply.  A nested block is unrolled
;; into the outer one while that is collected, so an %exitrep in it ends the
;; outer block.  %rep with nothing after it is an error and opens no block.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 5+1 main.asm
;;| 0
;;| %line 5+0 main.asm
;;| 1
;;| 2
;;| %line 16+1 main.asm
;;| once
;;| %line 22+1 main.asm
;;| outer
;;| %line 22+0 main.asm
;;| inner
;;| inner
;;| inner
;;| outer
;;| inner
;;| inner
;;| inner
;;| %line 30+1 main.asm
;;| a
;;| %line 30+0 main.asm
;;| b
;;| %line 34+1 main.asm
;;| quiet
;;| %line 34+0 main.asm
;;| quiet
;;| quiet
;;| quiet
;;| %line 36+1 main.asm
;;| not repeated
;; stderr:
;;| main.asm:35: error: `%rep' expects a repeat count
;;| main.asm:37: error: `%endrep': no matching `%rep'
;;| main.asm:38: warning: trailing garbage after expression ignored
;; file: main.asm
;;| %assign i 0
;;| %rep 3
;;| i
;;| %assign i i+1
;;| %endrep
;;| %rep 0
;;| zero
;;| %endrep
;;| %rep -2
;;| negative
;;| %endrep
;;| %rep 3
;;| once
;;| %exitrep
;;| never
;;| %endrep
;;| %rep 2
;;| outer
;;| %rep 3
;;| inner
;;| %endrep
;;| %endrep
;;| %rep 2
;;| a
;;| %rep 2
;;| b
;;| %exitrep
;;| %endrep
;;| c
;;| %endrep
;;| %define N 2
;;| %rep .nolist N*2
;;| quiet
;;| %endrep
;;| %rep
;;| not repeated
;;| %endrep
;;| %rep 1 2
;;| %endrep
