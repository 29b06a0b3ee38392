;; An %if left open at the end of an included file is reported for that
;; file; one whose branch is not taken ends its file silently.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 2+1 main.asm
;;| after quiet
;;| %line 2+1 open.inc
;;| open
;; stderr:
;;| open.inc:2: fatal: expected `%endif' before end of file
;; file: main.asm
;;| %include 'quiet.inc'
;;| after quiet
;;| %include 'open.inc'
;;| never
;; file: quiet.inc
;;| %if 0
;; file: open.inc
;;| %if 1
;;| open
