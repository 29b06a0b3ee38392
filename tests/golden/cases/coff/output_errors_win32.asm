;; args: -f win32
;; exit: 1
;; no-output
;; Win32 refuses a relative reference to an absolute address, which COFF
;; accepts; the other refusals are shared.
        extern ext
        call 1234h      ;! error: Win32 COFF does not correctly support relative references to absolute addresses
        dw ext          ;! error: COFF format does not support non-32-bit relocations
        dd seg ext      ;! error: COFF format does not support segment base references
