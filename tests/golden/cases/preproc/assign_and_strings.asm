;; %assign, %iassign, %strlen and %substr give numbers and one-character
;; strings that the assembler takes as constants.
;; args: -f bin {src} -o {out}
%assign n 2+3*4
%iassign Big n<<1
%assign n n+1
db n, big, BIG                  ;= 0F 1C 1C
%define word 'hello'
%strlen len word
%substr first word 1
%substr last word len
%substr none word 6
%substr zero word 0
db len, first, last             ;= 05 68 6F
%ifidn none, ''
db 1                            ;= 01
%endif
%ifidn zero, none
db 2                            ;= 02
%endif
