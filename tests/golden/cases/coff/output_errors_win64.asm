;; args: -f win64
;; exit: 1
;; no-output
;; Win64 takes 4- and 8-byte addresses, image- and section-relative ones,
;; and a 2-byte section index; everything else is refused, and the special
;; WRT names are no section of their own.
        bits 32
        extern ext
        call 1234h      ;! error: Win32 COFF does not correctly support relative references to absolute addresses
        dw ext          ;! error: Win64 COFF does not support 2-byte relocations of this kind
        dw ext wrt ..secrel ;! error: Win64 COFF does not support 2-byte relocations of this kind
        dd seg ext      ;! error: COFF format does not support segment base references
        dw ..imagebase  ;! error: COFF format does not support segment base references
        dd ..secrel     ;! error: COFF format does not support segment base references
        call ext wrt ..imagebase ;! error: Win64 COFF cannot produce relative references with WRT
        dd ext wrt ..imagebase
        dd ext wrt ..secrel
        dw seg ext
        call ext
