;; args: -f elf {src} -o {out}
;; exit: 1
;; no-output
; Only the flat binary format holds 64-bit code.
        bits 64                 ;! error: elf output format does not support 64-bit code
        mov rax, 1
