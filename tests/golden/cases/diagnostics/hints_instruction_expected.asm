;; "instruction expected" names the word that was taken for a label or an
;; instruction, and the nearest mnemonic when one is close enough: one
;; edit for short words, two for longer ones, a swap of neighbours being
;; one edit.  Conditional forms are candidates too.  A name of more than
;; 64 characters is not repeated.
;; exit: 1
;; no-output
        mvo eax, ebx     ;! error: parser: instruction expected ;! note: `mvo' is not an instruction; did you mean `mov'?
foo:    pussh eax        ;! error: parser: instruction expected ;! note: `pussh' is not an instruction; did you mean `push'?
        jnzz foo         ;! error: parser: instruction expected ;! note: `jnzz' is not an instruction; did you mean `jnz'?
        CMOVZZ eax, ebx  ;! error: parser: instruction expected ;! note: `CMOVZZ' is not an instruction; did you mean `cmovz'?
        xyzzy eax        ;! error: parser: instruction expected ;! note: `xyzzy' is not an instruction
bar:    [eax]            ;! error: parser: instruction expected
        aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa eax ;! error: parser: instruction expected
