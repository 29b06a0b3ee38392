;; args: -a
; A relative reference from .text to .data is resolved once the layout is
; known: .text is 4 bytes, so routine lies at 104h and the call ends at 103h.
        [org 0x100]
        call routine            ;= E8 01 00
        ret                     ;= C3
        [section .data]
routine: ret                    ;= C3
