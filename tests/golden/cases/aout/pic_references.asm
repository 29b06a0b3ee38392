;; args: -f aoutb -a
; The four PIC references set 40h in the magic word (read big-endian: the
; EX_PIC flag) and select the relocation bits: ..gotpc pc-relative (with
; extern, 0Dh with the width code), ..gotoff base-relative against the
; section's first local symbol with the offset from it (14h), ..got
; base-relative against the global at exactly that offset (1Ch), ..plt
; jump-table and pc-relative (2Dh), the field holding minus the end of the
; call (-23).
        [extern _GLOBAL_OFFSET_TABLE_]
        [extern func]
        [global gdat]
        add ebx, _GLOBAL_OFFSET_TABLE_ wrt ..gotpc
        mov eax, [ebx+gdat wrt ..gotoff]
        mov eax, [ebx+gdat wrt ..got]
        call func wrt ..plt
        [section .data]
loc:    dd 0
gdat:   dd 0
;; output-hex:
;;| 40 86 01 07  18 00 00 00  08 00 00 00  00 00 00 00
;;| 30 00 00 00  00 00 00 00  20 00 00 00  00 00 00 00
;;| 81 C3 00 00 00 00  8B 83 04 00 00 00  8B 83 00 00 00 00  E8 E9 FF FF FF  90
;;| 00 00 00 00  00 00 00 00
;;| 02 00 00 00  00 00 00 0D
;;| 08 00 00 00  02 00 00 14
;;| 0E 00 00 00  03 00 00 1C
;;| 13 00 00 00  01 00 00 2D
;;| 04 00 00 00  01 00 00 00  00 00 00 00
;;| 1A 00 00 00  01 00 00 00  00 00 00 00
;;| 1F 00 00 00  06 00 00 00  18 00 00 00
;;| 23 00 00 00  07 00 00 00  1C 00 00 00
;;| 28 00 00 00
;;| 5F 47 4C 4F 42 41 4C 5F 4F 46 46 53 45 54 5F 54 41 42 4C 45 5F 00
;;| 66 75 6E 63 00  6C 6F 63 00  67 64 61 74 00
