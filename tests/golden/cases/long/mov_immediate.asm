;; args: -f bin
; mov r64, imm: a plain number takes C7 /0 with a sign-extended dword unless
; written qword; an address takes B8+r with all 8 bytes, and dword forces
; the short form.  moffs forms only with a qword address.
        bits 64
        mov rax, 5              ;= 48 C7 C0 05 00 00 00
        mov rax, qword 5        ;= 48 B8 05 00 00 00 00 00 00 00
        mov rax, dword 5        ;= 48 C7 C0 05 00 00 00
        mov rcx, y              ;= 48 B9 4F 00 00 00 00 00 00 00
        mov r8, -1              ;= 49 C7 C0 FF FF FF FF
        mov eax, 5              ;= B8 05 00 00 00
        mov qword [rbx], -2     ;= 48 C7 03 FE FF FF FF
        mov al, [qword 0x11223344]   ;= A0 44 33 22 11 00 00 00 00
        mov [qword 0x11223344], rax  ;= 48 A3 44 33 22 11 00 00 00 00
        mov al, [0x1000]        ;= 8A 04 25 00 10 00 00
y:      dq y                    ;= 4F 00 00 00 00 00 00 00
        dq -3                   ;= FD FF FF FF FF FF FF FF
