;; A start offset beyond the end of the file includes nothing, and so does
;; a huge length: only the file's own bytes are ever taken.
        incbin "data.bin", 0x7fffffff    ;= ;! warning: `incbin': start offset 2147483647 lies beyond the end of file `data.bin'
        incbin "data.bin", 2, 0x7fffffff ;= 63 0A
        incbin "data.bin", 0x7fffffff, 0x7fffffff ;= ;! warning: `incbin': start offset 2147483647 lies beyond the end of file `data.bin'
;; file: data.bin
;;| abc
