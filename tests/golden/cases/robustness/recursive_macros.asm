;; A macro that calls itself, directly or through its own text, is not
;; expanded again inside its own expansion: the inner name stays text.
%macro again 0
again:                           ; a label here, not a second call
        db 1
%endmacro
        again                    ;= 01
        jmp short again          ;= EB FD
