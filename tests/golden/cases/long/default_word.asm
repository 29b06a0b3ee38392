;; args: -f bin
; "default rel" and "default abs" are the directive; any other line that
; starts with the word, such as a label called default, is what it was.
        bits 32
default: jmp default            ;= EB FE
        bits 64
        DEFAULT REL             ; any letter case, a comment after it
        mov eax, [x]            ;= 8B 05 07 00 00 00
        default abs
        mov eax, [x]            ;= 8B 04 25 0F 00 00 00
x:
