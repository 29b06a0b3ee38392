;; args: -f elf {src} -o {out} -l {lst}
        section .data
        db 0x33, -1, 300
        dw 58915, -2, 'abc'
        dd -662711680, 'ab'
        times 2 dw 0x1234
        dd 1+2, 5
lab:    db "hi", 0
        [list -]
; A section that keeps its bytes joins a line's raw data into one output
; call: the listing still shows each line's bytes, cut to bytes and padded
; as item by item.
;; listing:
;;|      1                                  ;; args: -f elf {src} -o {out} -l {lst}
;;|      2                                          section .data
;;|      3 00000000 33FF2C                          db 0x33, -1, 300
;;|      4 00000003 23E6FEFF61626300                dw 58915, -2, 'abc'
;;|      5 0000000B 80D27FD861620000                dd -662711680, 'ab'
;;|      6 00000013 3412<rept>                      times 2 dw 0x1234
;;|      7 00000017 0300000005000000                dd 1+2, 5
;;|      8 0000001F 686900                  lab:    db "hi", 0
;;|      9                                          [list -]
