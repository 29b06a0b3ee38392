;; args: -a -f bin
;; exit: 1
;; no-output
; A flat binary has no segment bases to put in a far pointer.
here:   jmp far here            ;! error: binary output format does not support segment base references
        call far 1234h          ;! error: value referenced by FAR is not relocatable
