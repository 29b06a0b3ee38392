;; args: -f as86 -a
; References to a .bss label at offset 4 become .data relocations (83h)
; with the value 4 + 10h, the size of .data.  The relocation-size byte (02h,
; then 03h for the double word) is written only when the width changes,
; and the state carries over from .text into .data.
        mov ax, [lbl]
        [section .data]
        times 6 db 0
        dw lbl
        dd lbl
        times 4 db 0
        [section .bss]
        resb 4
lbl:    resb 2
;; output-hex:
;;| A3 86 01 00  2A  2D 00 00 00  13 00 00 00  09 00  00 00  55 55 55 55
;;| 00 00 00 82  03 00  10 00  01 00
;;| 05 00 03 40 14
;;| 63 61 73 65 00  6C 62 6C 00
;;| 20  41 A1  02 83 14 00
;;| 23  46 00 00 00 00 00 00  83 14 00  03 83 14 00 00 00  44 00 00 00 00
;;| 00
