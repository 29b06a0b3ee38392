;; args: -f bin
; In 64-bit code numbers and expressions carry 64 bits.  The first block's
; bytes are GNU as's for the same lines (movabs for the qword moffs forms).
; mov r64, imm keeps C7 /0 while the value fits a sign-extended dword.
        bits 64
        mov rax, 0x7FFFFFFF                     ;= 48 C7 C0 FF FF FF 7F
        mov rax, 0x80000000                     ;= 48 B8 00 00 00 80 00 00 00 00
        mov rax, 0xFFFFFFFF                     ;= 48 B8 FF FF FF FF 00 00 00 00
        mov rax, -1                             ;= 48 C7 C0 FF FF FF FF
        mov rax, -0x80000000                    ;= 48 C7 C0 00 00 00 80
        mov rax, -0x80000001                    ;= 48 B8 FF FF FF 7F FF FF FF FF
        mov rax, 0xFFFFFFFFFFFFFFFF             ;= 48 C7 C0 FF FF FF FF
        mov rax, 0x1122334455667788             ;= 48 B8 88 77 66 55 44 33 22 11
        mov r15, 1 << 40                        ;= 49 BF 00 00 00 00 00 01 00 00
        mov rcx, 0x100000000 - 1                ;= 48 B9 FF FF FF FF 00 00 00 00
        mov rdx, 0x8000000000000000 >> 60       ;= 48 C7 C2 08 00 00 00
        mov rbx, 0x100000000 * 0x10             ;= 48 BB 00 00 00 00 10 00 00 00
        mov rsi, ~0x0FFFFFFFF                   ;= 48 BE 00 00 00 00 FF FF FF FF
        push 0x7FFFFFFF                         ;= 68 FF FF FF 7F
        mov qword [rax], -0x80000000            ;= 48 C7 00 00 00 00 80
        mov ecx, 0xFFFFFFFF                     ;= B9 FF FF FF FF
        mov ecx, -0x80000000                    ;= B9 00 00 00 80
        imul rax, rbx, 0x7FFFFFFF               ;= 48 69 C3 FF FF FF 7F
        mov al, [qword 0x1122334455667788]      ;= A0 88 77 66 55 44 33 22 11
        mov [qword 0x8000000000000000], eax     ;= A3 00 00 00 00 00 00 00 80
        dq 0x1122334455667788, 0xFFFFFFFF       ;= 88 77 66 55 44 33 22 11 FF FF FF FF 00 00 00 00
        dq -0x100000000, 1 << 63                ;= 00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 80
        dq 18446744073709551615                 ;= FF FF FF FF FF FF FF FF
        dq -0x8000000000000000                  ;= 00 00 00 00 00 00 00 80

; Unsigned / and %, signed // and %%, at 64 bits.
        mov rax, 0xFFFFFFFFFFFFFFFF / 2         ;= 48 B8 FF FF FF FF FF FF FF 7F
        mov rax, -1 % 0x100000000               ;= 48 B8 FF FF FF FF 00 00 00 00
        mov rax, -7 // 2                        ;= 48 C7 C0 FD FF FF FF
        mov rax, -7 %% 2                        ;= 48 C7 C0 FF FF FF FF
        mov rax, 0x8000000000000000 // -1       ;= 48 B8 00 00 00 00 00 00 00 80
        mov rax, 1 << 32                        ;= 48 B8 00 00 00 00 01 00 00 00
        mov rax, -1 >> 28                       ;= 48 B8 FF FF FF FF 0F 00 00 00

; A value the field cannot hold is cut to it, with a warning; none of these
; is taken for a signed byte.
        add rax, 0x80000000        ;= 48 05 00 00 00 80    ;! warning: signed dword value exceeds bounds
        add rax, 0x100000005       ;= 48 05 05 00 00 00    ;! warning: signed dword value exceeds bounds
        mov rax, dword 0x80000000  ;= 48 C7 C0 00 00 00 80 ;! warning: signed dword value exceeds bounds
        imul rax, rbx, 0x80000000  ;= 48 69 C3 00 00 00 80 ;! warning: signed dword value exceeds bounds
        mov eax, 0x100000000       ;= B8 00 00 00 00       ;! warning: dword value exceeds bounds
        mov eax, [rax+0x100000000] ;= 8B 80 00 00 00 00    ;! warning: dword displacement exceeds bounds
        mov eax, [0xFFFFFFFF]      ;= 8B 04 25 FF FF FF FF ;! warning: dword displacement exceeds bounds
        mov eax, [rip+0x80000000]  ;= 8B 05 00 00 00 80    ;! warning: dword displacement exceeds bounds
        mov eax, [rbx-0x80000000]  ;= 8B 83 00 00 00 80
; A 32-bit address wraps at 4 GB (GNU as: the same disp8).
        mov eax, [eax+0xFFFFFFFF]  ;= 67 8B 40 FF
        dq 0x10000000000000000     ;= 00 00 00 00 00 00 00 00 ;! warning: numeric constant 0x10000000000000000 does not fit in 64 bits
        dq 18446744073709551616    ;= 00 00 00 00 00 00 00 00 ;! warning: numeric constant 18446744073709551616 does not fit in 64 bits
        dd 0x100000001, 0xFFFFFFFF ;= 01 00 00 00 FF FF FF FF ;! warning: dword value exceeds bounds
        dw 0x100000000             ;= 00 00                   ;! warning: word value exceeds bounds
        dd -0x80000000             ;= 00 00 00 80
; Symbols keep 32 bits.
big     equ 0x100000005            ;= ;! warning: EQU value does not fit in 32 bits
        mov rax, big               ;= 48 C7 C0 05 00 00 00
