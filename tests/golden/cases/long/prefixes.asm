;; args: -f bin
; Operand size 32 is the default of 64-bit mode, 16 takes 66h, 64 REX.W;
; 32-bit addressing takes 67h.  REX comes after the mandatory prefixes.
; o64 is REX.W as a prefix word: it joins the REX the operands need and
; stays after every other prefix.
        bits 64
        o32 nop                 ;= 90
        o16 nop                 ;= 66 90
        xchg eax, eax           ;= 87 C0
        xchg r8d, eax           ;= 41 90
        a32 lodsb               ;= 67 AC
        lodsq                   ;= 48 AD
        rep stosq               ;= F3 48 AB
        mov ax, [r8]            ;= 66 41 8B 00
        movdqa xmm10, [rax]     ;= 66 44 0F 6F 10
        movss xmm1, [r9]        ;= F3 41 0F 10 09
        lock add [rax+rbx], r10 ;= F0 4C 01 14 18
        mov cr8, rax            ;= 44 0F 22 C0
        cmpxchg16b [rdi]        ;= 48 0F C7 0F
        syscall                 ;= 0F 05
        sysretq                 ;= 48 0F 07
        iretq                   ;= 48 CF
        push fs                 ;= 0F A0
        pushfq                  ;= 9C
        swapgs                  ;= 0F 01 F8
        o64 sysret              ;= 48 0F 07
        o64 iret                ;= 48 CF
        o64 retf                ;= 48 CB
        o64 sysexit             ;= 48 0F 35
        sysexitq                ;= 48 0F 35
        rep o64 movsd           ;= F3 48 A5
        fs o64 lodsd            ;= 64 48 AD
        o64 push r9             ;= 49 51
        o64 xchg eax, r8d       ;= 49 90
        o64 movd xmm0, eax      ;= 66 48 0F 6E C0
        o16 o64 add eax, ebx    ;= 66 48 01 D8
        o64 add rax, rbx        ;= 48 01 D8
