;; args: -a {src} -o {out} -l {lst}
        mov ax, 1
        db 1,2,3,4,5,6,7,8,9,10,11,12
        times 3 db 'abc'
        incbin 'data.bin'
        call after
after:
        [section .bss]
        resb 16
        [list -]
;; file: data.bin
;;| hello
; The column layout: number, offset, 18 hex digits with a continuation
; mark, four blanks and a blank before the text.
;; listing:
;;|      1                                  ;; args: -a {src} -o {out} -l {lst}
;;|      2 00000000 B80100                          mov ax, 1
;;|      3 00000003 010203040506070809-             db 1,2,3,4,5,6,7,8,9,10,11,12
;;|      4 0000000C 0A0B0C             
;;|      5 0000000F 616263<rept>                    times 3 db 'abc'
;;|      6 00000018 <incbin>                        incbin 'data.bin'
;;|      7 0000001E E80000                          call after
;;|      8                                  after:
;;|      9                                          [section .bss]
;;|     10 00000000 <res 00000010>                  resb 16
;;|     11                                          [list -]
