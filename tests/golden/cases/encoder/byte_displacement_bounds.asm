;; args: -a -f bin
; A displacement forced to a byte keeps its low byte; when the value does not
; fit the sign-extended byte the processor reads, a warning says so.
        [bits 32]
        mov eax, [byte ebx+0x80]   ;= 8B 43 80   ;! warning: byte displacement exceeds bounds
        mov eax, [byte ebx-0x81]   ;= 8B 43 7F   ;! warning: byte displacement exceeds bounds
        mov eax, [byte ebx+0x7F]   ;= 8B 43 7F
        mov eax, [byte ebx-0x80]   ;= 8B 43 80
        mov eax, [byte esp+0x100]  ;= 8B 44 24 00   ;! warning: byte displacement exceeds bounds
        mov eax, [byte ebx+0FFFFFF80h] ;= 8B 43 80
; Without the keyword the full displacement is taken.
        mov eax, [ebx+0x80]        ;= 8B 83 80 00 00 00
        [bits 16]
; 16-bit addresses wrap at 64 KB: 0FF80h is -80h.
        mov ax, [byte bx+0xFF80]   ;= 8B 47 80
        mov ax, [byte bx+0x80]     ;= 8B 47 80   ;! warning: byte displacement exceeds bounds
        mov ax, [byte bp+si-0x81]  ;= 8B 42 7F   ;! warning: byte displacement exceeds bounds
