;; args: -a -f bin
; Relative fields into .data are patched once the layout is known: .text is
; 32 bytes, so back lies at 20h and forward at 21h.
        [section .data]
back:   ret
        [section .text]
        call back
; A target in another section is never short, even when it is close.
        jmp back
        jz back
        [cpu 8086]
        jz back
        call forward
        jmp forward
        [cpu 386]
        [bits 32]
        call back
        jz back
        [section .data]
forward: ret
;; output-hex:
;;| E8 1D 00
;;| E9 1A 00
;;| 0F 84 16 00
;;| 75 03 E9 11 00
;;| E8 0F 00
;;| E9 0C 00
;;| E8 06 00 00 00
;;| 0F 84 00 00 00 00
;;| C3 C3
