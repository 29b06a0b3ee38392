;; args: -a -O0 {src} -o {out}
; The jump's own size decides the padding after it: short makes the target
; too far, near brings it back in range, so no pass leaves the label alone.
; Without optimisation the forward jump is near in both passes: stable.
a:      jmp b                           ;= E9 7D 00
m:      times 134-3*(m-a) db 0          ;= 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
b:      nop                             ;= 90
