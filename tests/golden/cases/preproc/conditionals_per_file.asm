;; Conditionals do not cross file boundaries: an %endif in an included file
;; cannot close an %if of the includer.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 2+1 main.asm
;;| before
;;| %line 1+1 close.inc
;;| inside
;; stderr:
;;| close.inc:2: fatal: `%endif': no matching `%if'
;; file: main.asm
;;| %if 1
;;| before
;;| %include 'close.inc'
;;| %endif
;; file: close.inc
;;| inside
;;| %endif
