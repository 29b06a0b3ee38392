; hello.asm: a NetBSD/FreeBSD a.out object with position-independent
; code: a call through the procedure linkage table and data reached
; through the global offset table.
;   vekt -f aoutb hello.asm -o hello.o

        extern __GLOBAL_OFFSET_TABLE_
        extern _puts
        global _say_hello

        section .text
_say_hello:
        push ebx
        call .here
.here:  pop ebx
        add ebx, __GLOBAL_OFFSET_TABLE_ + $$ - .here wrt ..gotpc
        lea eax, [ebx + message wrt ..gotoff]
        push eax
        call _puts wrt ..plt
        add esp, 4
        pop ebx
        ret

        section .data
message db "Hello from a BSD a.out object!", 0
