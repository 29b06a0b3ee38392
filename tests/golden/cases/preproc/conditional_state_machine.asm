;; Only the first true branch is emitted and a later %elif is not evaluated;
;; %else twice switches back; %elif after %else is evaluated when the %else
;; branch is not emitted; nothing inside a branch not taken is evaluated or
;; reported, unknown directives included; an unknown directive in an emitted
;; branch is reported and passed on as text.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 4+1 main.asm
;;| b
;;| %line 13+1 main.asm
;;| f
;;| %line 18+1 main.asm
;;| h
;;| %line 22+1 main.asm
;;| j
;;| %line 31+1 main.asm
;;| %bogus here
;;| %line 34+1 main.asm
;;| k
;;| %line 38+1 main.asm
;;| l
;; stderr:
;;| main.asm:31: error: unknown preprocessor directive `%bogus'
;;| main.asm:39: warning: trailing garbage after `%endif' ignored
;; file: main.asm
;;| %if 0
;;| a
;;| %elif 1
;;| b
;;| %elif 1/0
;;| c
;;| %else
;;| d
;;| %endif
;;| %if 0
;;| e
;;| %else
;;| f
;;| %else
;;| g
;;| %endif
;;| %if 1
;;| h
;;| %else
;;| i
;;| %elif 1
;;| j
;;| %endif
;;| %if 0
;;| %if 1/0
;;| %bogus
;;| %error never
;;| %endif
;;| %bogus too
;;| %endif
;;| %bogus here
;;| %ifdef UNDEFINED
;;| %elifndef UNDEFINED
;;| k
;;| %endif
;;| %if 0
;;| %else junk
;;| l
;;| %endif junk
