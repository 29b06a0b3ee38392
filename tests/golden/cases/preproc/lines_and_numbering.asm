;; Continuation lines count for the numbering of the next line; a C line
;; marker and %line set the position (without a name %line keeps the file
;; name); Ctrl-Z ends a line.
;; args: -e main.asm -D_={src}
;; stdout:
;;| %line 2+1 main.asm
;;| one two
;;| three 3
;;|
;;| five 5
;;| %line 41+1 gen.c
;;| forty-one 41 "gen.c"
;;| %line 102+1 other.inc
;;| a 102
;;|
;;| b 104
;;| %line 8+1 other.inc
;;| "other.inc" 8
;;| tail
;;| %line 12+1 other.inc
;;| joined 12
;; file: main.asm
;;| one \
;;|   two
;;| three __LINE__
;;| \
;;| five __LINE__
;;| # 40 "gen.c"
;;| forty-one __LINE__ __FILE__
;;| %line 100+2 other.inc
;;| a __LINE__
;;| b __LINE__
;;| %line 7
;;| __FILE__ __LINE__
;;| tail ignored
;;| %define X \
;;|    joined
;;| X __LINE__
