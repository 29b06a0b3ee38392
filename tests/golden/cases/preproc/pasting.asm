;; %+ between blanks joins its neighbours after expansion; names and
;; numbers that end up side by side after expansion join and are expanded
;; again; inside a multi-line macro, %1%2 references paste pairwise; a
;; pasted name run is expanded where a directive expects a name.
;; args: -e main.asm -D_={src}
;; stdout:
;;| %line 3+1 main.asm
;;| joined x1 1 %+ x
;;| %line 7+1 main.asm
;;| expanded_again p%+q
;;|
;;| point_size
;;| %line 13+1 main.asm
;;| abc ab lblc
;;| 123 1 %+ 2 lbl3
;;| %line 18+1 main.asm
;;| 42
;; stderr:
;; file: main.asm
;;| %define cat(a,b) a %+ b
;;| %define xy joined
;;| cat(x,y) cat(x, 1) cat(1, x)
;;| %define pre p
;;| %define suf q
;;| %define pq expanded_again
;;| pre %+ suf pre%+suf
;;| %define mk(n) n %+ _size
;;| mk(point)
;;| %macro glue 3
;;| %1%2%3 %1 %+ %2 lbl%3
;;| %endmacro
;;| glue a,b,c
;;| glue 1,2,3
;;| %push ctx
;;| %define %$tail s
;;| %define head%$tail 42
;;| heads
