;; The standard macros: struc/endstruc define the field offsets and the
;; size, istruc/at/iend lay out an instance with zero padding, align pads
;; with nop (or a given instruction), alignb reserves, section switches and
;; __SECT__ returns to the section last chosen.
;; args: -f bin {src} -o {out}
struc point
.x: resw 1
.y: resd 1
.name: resb 3
endstruc
org 0
section .text
db point_size, point.y, point.name     ;= 09 02 06
p: istruc point
at point.y, dd 0x11223344               ;= 00 00 44 33 22 11
at point.name, db 'ab'                  ;= 61 62
iend                                    ;= 00
db 1                                    ;= 01
align 4                                 ;= 90 90 90
align 4
db 2                                    ;= 02
align 8, db 0xCC                        ;= CC CC CC CC CC CC CC
dw p                                    ;= 03 00
use32
mov eax, 1                              ;= B8 01 00 00 00
bits 16
mov ax, 1                               ;= B8 01 00
cpu 386
