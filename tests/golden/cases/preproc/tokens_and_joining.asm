;; %{...} names, an unterminated string (warning, the string runs to the end
;; of the line), a number split at its decimal point and joined again, blanks
;; before a comment dropped, %! environment references.
;; args: -e main.asm -D_={src}
;; env: VEKT_PP_GOLDEN_VAR=set
;; stdout:
;;| %line 5+1 main.asm
;;| [arg] ..@0.x
;;| x: db 1.5, 2
;;| db 'no end ; here
;;| mov ax, "also
;;| mov al, % 4 %% 2
;;| path set/x []
;; stderr:
;;| main.asm:7: warning: unterminated string
;;| main.asm:8: warning: unterminated string
;; file: main.asm
;;| %macro m 1
;;| [%{1}] %{$x}
;;| %endmacro
;;| %push c
;;| m arg
;;| x: db 1.5,    2 ; comment
;;| db 'no end ; here
;;| mov ax, "also
;;| mov al, % 4 %% 2
;;| path %!VEKT_PP_GOLDEN_VAR/x [%!VEKT_PP_GOLDEN_UNSET]
