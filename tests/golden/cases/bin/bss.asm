;; args: -a
; .bss is address space only: after .text (and .data, empty here, so no
; padding is written), aligned to 4; nothing of it reaches the file.
        [section .bss]
buf:    resb 16
        [section .text]
        mov di, buf             ;= BF 04 00
        ret                     ;= C3
