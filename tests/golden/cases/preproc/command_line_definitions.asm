;; -D, -U and -P take effect in the order given, before the first source
;; line and after the standard macros; only the first '=' separates the name;
;; -D with a parameter list defines a macro with parameters; the -P file has
;; its own line numbers; __OUTPUT_FORMAT__ names the format.
;; args: -e -f elf -DX=a=b -D F(x)=[x] -DEMPTY -DGONE=1 -UGONE -UZ -DZ=late -P pre.inc main.asm -D_={src}
;; stdout:
;;| %line 2+1 pre.inc
;;| in pre 2 "pre.inc"
;;| %line 1+1 main.asm
;;| a=b [1] , GONE late from_p elf
;;|
;;|  defined
;; stderr:
;; file: main.asm
;;| X F(1) EMPTY, GONE Z FROM_P __OUTPUT_FORMAT__
;;| %ifdef EMPTY
;;| EMPTY defined
;;| %endif
;; file: pre.inc
;;| %define FROM_P from_p
;;| in pre __LINE__ __FILE__
