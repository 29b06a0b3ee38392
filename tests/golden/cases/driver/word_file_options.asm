;; An @file holds words; a line not starting with '-' starts with its
;; separator.  The argument after it is taken as it stands.
;; args: @opts.rsp main.asm -D_={src}
;; stderr:
;; output-text:
;;| %line 1+1 main.asm
;;| word file
;; file: opts.rsp
;;| -a -e
;;| ,-o,,out.bin
;; file: main.asm
;;| word file
