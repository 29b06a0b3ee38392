;; args: -a
; Switching back to .text continues it where it stopped: t2 follows t1's
; instruction, and .data (one byte) is placed after the 6 bytes of .text,
; aligned to 4.
        [section .text]
t1:     mov ax, t2
        [section .data]
d1:     db 11h
        [section .text]
t2:     mov bx, d1
;; output-hex:
;;| B8 03 00  BB 08 00  00 00  11
