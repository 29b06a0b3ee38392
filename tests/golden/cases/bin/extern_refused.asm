;; args: -a
;; exit: 1
;; no-output
        [extern ext]
        dd ext                  ;! error: binary output format does not support external references
        call ext                ;! error: binary output format does not support external references
