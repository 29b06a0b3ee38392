;; A line file that names itself as the error stream: the reports written
;; while it is read must not be read back as more arguments (that never
;; ended).  The file counts as it was when opened.
;; args: -@ resp
;; exit: 1
;; stderr:
;; file: resp
;;| -E
;;| resp
;;| -q
;;| -j
