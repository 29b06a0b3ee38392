;; args: -a -f bin
;; exit: 1
;; no-output
; A lone number or string still needs a comma before the next item.
        dd 1 2                  ;! error: comma expected after operand 1
        db 'a' 'b'              ;! error: comma expected after operand 1
        dw 3, -4 5              ;! error: comma expected after operand 2
