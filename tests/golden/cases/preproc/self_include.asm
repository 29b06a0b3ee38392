;; A file that includes itself stops with a fatal error once the include
;; files nest 200 levels deep, without exhausting the stack or the files.
;; args: -f bin {src} -o {out}
;; exit: 1
;; no-output
%include 'case.asm'     ;! fatal: `case.asm': include files nested more than 200 levels deep
