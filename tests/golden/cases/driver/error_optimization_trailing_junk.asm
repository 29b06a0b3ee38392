;; A level followed by a character other than a digit, 'v' or '+'.
;; args: -O3v+x {src}
;; exit: 1
;; stderr:
;;| vekt: fatal: command line optimization level must be 'v', 0..3 or <nn>
