;; args: -a
; The arithmetic-and-pop forms without operands work on st1 and st0; the
; comparisons that set EFLAGS compare st0 with st1.  Bytes as GNU as
; produces them for the same mnemonics; the explicit forms agree.
        [bits 32]
        faddp                   ;= DE C1
        fmulp                   ;= DE C9
        fsubp                   ;= DE E9
        fsubrp                  ;= DE E1
        fdivp                   ;= DE F9
        fdivrp                  ;= DE F1
        fcomi                   ;= DB F1
        fcomip                  ;= DF F1
        fucomi                  ;= DB E9
        fucomip                 ;= DF E9
        faddp st1, st0          ;= DE C1
        fsubp st1               ;= DE E9
        fdivrp st1, st0         ;= DE F1
        fcomip st0, st1         ;= DF F1
        fucomi st1              ;= DB E9
        fxch                    ;= D9 C9
