;; args: -a
;; exit: 1
;; no-output
        [common buf 100]        ;! error: binary output format does not support common variables
        [common buf2]           ;! error: no size specified in COMMON declaration
        [common buf3 x]         ;! error: invalid size specified in COMMON declaration
        [common 3d 4]           ;! error: identifier expected after COMMON
