;; args: -f elf
;; exit: 1
;; no-output
        section .data align=3           ;! error: section alignment 3 is not a power of two
        section .comment                ;! error: attempt to redefine reserved sectionname `.comment' ;! error: segment name `.comment' not recognised
        section .symtab                 ;! error: attempt to redefine reserved sectionname `.symtab' ;! error: segment name `.symtab' not recognised
