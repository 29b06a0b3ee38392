;; args: -a
; A comment may follow a directive ...
        [section .text] ; here
        nop                     ;= 90
