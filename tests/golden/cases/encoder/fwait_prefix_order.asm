;; args: -a -f bin
; The waiting x87 control forms are an FWAIT followed by the no-wait
; instruction.  Segment overrides and size prefixes modify that instruction,
; so they come after the FWAIT; LOCK and REP stay where they are written.
        [bits 16]
        fstsw word [es:bx]      ;= 9B 26 DD 3F
        fstsw [es:bx]           ;= 9B 26 DD 3F
        fsave [eax]             ;= 9B 67 DD 30
        fstenv [es:bx]          ;= 9B 26 D9 37
        o32 fstenv [bx]         ;= 9B 66 D9 37
        fstcw [fs:di]           ;= 9B 64 D9 3D
        es fclex                ;= 9B 26 DB E2
        cs finit                ;= 9B 2E DB E3
        ds fdisi                ;= 9B 3E DB E1
        ss feni                 ;= 9B 36 DB E0
        gs fstsw ax             ;= 9B 65 DF E0
        lock fsave [bx]         ;= F0 9B DD 37
        es lock fsave [bx]      ;= F0 9B 26 DD 37
        rep fstsw ax            ;= F3 9B DF E0
        times 2 es finit        ;= 9B 26 DB E3 9B 26 DB E3
; Without prefixes nothing moves.
        fsave [bx]              ;= 9B DD 37
        fstsw ax                ;= 9B DF E0
        [bits 32]
        fsave [bx]              ;= 9B 67 DD 37
        fstsw word [gs:eax]     ;= 9B 65 DD 38
        fstcw [esi]             ;= 9B D9 3E
        o16 fsave [eax]         ;= 9B 66 DD 30
; The no-wait forms and FWAIT itself keep the prefixes in front.
        fnstsw [es:bx]          ;= 26 67 DD 3F
        fnsave [eax]            ;= DD 30
        es fwait                ;= 26 9B
