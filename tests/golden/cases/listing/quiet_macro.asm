;; args: {src} -o {out} -l {lst}
%macro with_include 0.nolist
        nop
%include "part.inc"
        nop
%endmacro
        with_include
        ret
        [list -]
;; file: part.inc
;;|         inc ax
; A quiet (.nolist) expansion lists none of its own lines, so its bytes go
; to the line pending before them; a file it includes is listed, at its
; nesting level.
;; listing:
;;|      1                                  ;; args: {src} -o {out} -l {lst}
;;|      2                                  %macro with_include 0.nolist
;;|      3                                          nop
;;|      4                                  %include "part.inc"
;;|      5                                          nop
;;|      6                                  %endmacro
;;|      7 00000000 90                              with_include
;;|      8 00000001 4090                <2>         inc ax
;;|      9 00000003 C3                              ret
;;|     10                                          [list -]
