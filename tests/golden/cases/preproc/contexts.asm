;; Context-local names take the serial of the context they address; %$$
;; reaches one context further down; the messages for an empty or too
;; shallow stack; %repl renames the top context for %ifctx; a local macro
;; belongs to its context.
;; args: -e main.asm -D_={src}
;; exit: 1
;; stdout:
;;| %line 1+1 main.asm
;;| %$early
;;| %line 6+1 main.asm
;;| ..@1.label: ..@0.label:
;;| outer_value
;;| %$$$deep
;;| %line 12+1 main.asm
;;| inner on top
;;| %line 16+1 main.asm
;;| renamed on top
;;| %line 19+1 main.asm
;;| outer_value
;; stderr:
;;| main.asm:1: error: `%$early': context stack is empty
;;| main.asm:1: error: `%$early': context stack is empty
;;| main.asm:2: error: `%pop': context stack is already empty
;;| main.asm:8: error: `%$$$deep': context stack is only 2 levels deep
;;| main.asm:8: error: `%$$$deep': context stack is only 2 levels deep
;;| main.asm:20: warning: trailing garbage after `%pop' ignored
;;| main.asm:21: error: `%push' expects a context identifier
;;| main.asm:22: warning: trailing garbage after `%push' ignored
;; file: main.asm
;;| %$early
;;| %pop
;;| %push outer
;;| %define %$name outer_value
;;| %push inner
;;| %$label: %$$label:
;;| %$name
;;| %$$$deep
;;| %ifctx outer
;;| wrong
;;| %elifctx other inner
;;| inner on top
;;| %endif
;;| %repl renamed
;;| %ifctx renamed
;;| renamed on top
;;| %endif
;;| %pop
;;| %$name
;;| %pop junk
;;| %push
;;| %push two words
