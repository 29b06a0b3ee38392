;; A file that includes itself stops at the include depth limit.
;; exit: 1
;; no-output
;; stderr:
;;| case.asm:6: fatal: `case.asm': include files nested more than 200 levels deep
%include "case.asm"
