;; args: -a
; Reservations at the start, in a row and at the end of each section, with
; fields after them that are only patched once the layout is known.  .text
; is 11 bytes from 100h, so .data starts at 10Ch after one byte of padding.
        [org 0x100]
        resb 2                  ;! warning: uninitialised space declared in code section: zeroing
        call routine
        resb 1                  ;! warning: uninitialised space declared in code section: zeroing
        resw 1                  ;! warning: uninitialised space declared in code section: zeroing
        dw value
        resb 1                  ;! warning: uninitialised space declared in code section: zeroing
        [section .data]
        resb 1                  ;! warning: uninitialised space declared in data section: zeroing
routine: ret
        resb 2                  ;! warning: uninitialised space declared in data section: zeroing
value:  dd routine
        resb 3                  ;! warning: uninitialised space declared in data section: zeroing
;; output-hex:
;;| 00 00  E8 08 00  00  00 00  10 01  00
;;| 00
;;| 00  C3  00 00  0D 01 00 00  00 00 00
