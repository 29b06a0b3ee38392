;; args: -f bin -O1
; -O1 sizes a forward immediate as a full word or dword in the first pass;
; the final pass must pick the same form for every operand that was a
; forward reference, not only the second one.
        bits 16
        push val                ;= 68 05 00
here:   dw here                 ;= 03 00
        add ax, val             ;= 05 05 00
        bits 32
        imul eax, ebx, val      ;= 69 C3 05 00 00 00
        push val                ;= 68 05 00 00 00
there:  dd there                ;= 13 00 00 00
        ; Known values still take the short forms.
        push 5                  ;= 6A 05
        imul eax, ebx, 5        ;= 6B C3 05
val     equ 5
