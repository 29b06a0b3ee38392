; counter.asm: a position-independent shared library for Linux.
;   vekt -f elf counter.asm -o counter.o
;   gcc -m32 -shared counter.o -o libcounter.so
;   gcc -m32 use-counter.c ./libcounter.so -o use-counter
;   ./use-counter
;
; EBX holds the address of the global offset table (GOT); "wrt ..gotpc"
; finds it, "wrt ..gotoff" reaches this library's own data relative to
; it, "wrt ..got" loads an address from the GOT and "wrt ..plt" calls
; through the procedure linkage table.

        extern _GLOBAL_OFFSET_TABLE_
        extern printf
        global counter_step:function
        global counter_total:data 4     ; type and size for the dynamic linker

        section .note.GNU-stack noalloc noexec nowrite progbits

; Loads EBX with the GOT's address.
%macro get_got 0
        call %%here
%%here: pop ebx
        add ebx, _GLOBAL_OFFSET_TABLE_ + $$ - %%here wrt ..gotpc
%endmacro

        section .text
; int counter_step(int by): adds by to counter_total, prints and returns it.
counter_step:
        push ebp
        mov ebp, esp
        push ebx
        get_got
        mov ecx, [ebx + counter_total wrt ..got]
        mov eax, [ebp + 8]
        add [ecx], eax
        push dword [ecx]
        lea eax, [ebx + format wrt ..gotoff]
        push eax
        call printf wrt ..plt
        add esp, 8
        mov ecx, [ebx + counter_total wrt ..got]
        mov eax, [ecx]
        pop ebx
        pop ebp
        ret

        section .data
counter_total dd 0
format  db "total is now %d", 10, 0
