;; args: -f elf
;; exit: 1
;; no-output
        extern ext:function             ;! error: no special symbol features supported here
        global a:procedure
        global b:data ext
        global c:function
        common d 100:3                  ;! error: alignment constraint `3' is not a power of two
        common e 100:x                  ;! error: alignment constraint `x' is not a valid number
        common f 100:0                  ; zero passes the power-of-two test
a:      nop                             ;! error: unrecognised symbol type `procedure'
b:      nop                             ;! error: cannot use relocatable expression as symbol size
c       equ 5                           ;! error: no special symbol features supported here
