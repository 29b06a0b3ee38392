;; Two files including each other: the same limit.
;; exit: 1
;; no-output
;; stderr:
;;| b.inc:1: fatal: `a.inc': include files nested more than 200 levels deep
%include "a.inc"
;; file: a.inc
;;| %include "b.inc"
;; file: b.inc
;;| %include "a.inc"
