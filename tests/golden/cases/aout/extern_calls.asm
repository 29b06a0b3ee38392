;; args: -f aout -a
; A call to an external is a pc-relative relocation with the extern bit
; (09h in the top byte, with the width code 04h or 02h) and the field holds
; minus the offset of the end of the instruction: -6 for the 32-bit call
; ending at 6, -9 for the 16-bit call ending at 9.
        [extern ext]
        nop
        call ext
        [bits 16]
        call ext
;; output-hex:
;;| 07 01 64 00  0C 00 00 00  00 00 00 00  00 00 00 00
;;| 0C 00 00 00  00 00 00 00  10 00 00 00  00 00 00 00
;;| 90  E8 FA FF FF FF  E8 F7 FF  90 90 90
;;| 02 00 00 00  00 00 00 0D
;;| 07 00 00 00  00 00 00 0B
;;| 04 00 00 00  01 00 00 00  00 00 00 00
;;| 08 00 00 00  65 78 74 00
