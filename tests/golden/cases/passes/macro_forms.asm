;; args: {src} -o {out}
; The user-level forms of the directives, through the standard macros.
        bits 32
        section .data
v:      dd 1
        section .text
        mov eax, [v]
        absolute 0x40
buf:    resb 4
        section .text
        mov ebx, buf
        cpu 386
        extern foo
        global start
start:  ret
        segment .data
        db 2
; .text is 11 bytes, so .data starts at 12.
;; output-hex:
;;| A1 0C 00 00 00  BB 40 00 00 00  C3  00  01 00 00 00  02
