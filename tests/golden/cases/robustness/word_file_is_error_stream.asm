;; The same for a word file (@file).
;; args: @resp
;; exit: 1
;; stderr:
;; file: resp
;;| -E resp -q
;;| -j
