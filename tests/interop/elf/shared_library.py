"""A position-independent shared library written in vekt assembly, linked
with ld -shared -m elf_i386 and called from a C program: ..gotpc finds the
GOT, ..gotoff reaches the library's local data, ..got the address of a
global (the program's own variable, the library's exported one), ..plt
calls the C library and a function of the program."""

import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import elfcheck  # noqa: E402

LIB = """\
        extern _GLOBAL_OFFSET_TABLE_
        extern puts
        extern program_value
        extern program_bias
        global lib_counter:data 4
        global lib_next:function
        global lib_scaled:function
        global lib_hello:function

%macro get_got 0
        call %%here
%%here: pop ebx
        add ebx, _GLOBAL_OFFSET_TABLE_ + $$ - %%here wrt ..gotpc
%endmacro

        section .text
; int lib_next(void): ++lib_counter, through its GOT entry
lib_next:
        push ebx
        get_got
        mov eax, [ebx + lib_counter wrt ..got]
        inc dword [eax]
        mov eax, [eax]
        pop ebx
        ret

; int lib_scaled(int x):
;     x * step + program_value + lib_next() + program_bias()
lib_scaled:
        push ebp
        mov ebp, esp
        push ebx
        push esi
        get_got
        mov eax, [ebp + 8]
        imul eax, [ebx + step wrt ..gotoff]
        mov ecx, [ebx + program_value wrt ..got]
        add eax, [ecx]
        mov esi, eax
        call lib_next                   ; same section: a direct call
        add esi, eax
        call program_bias wrt ..plt
        add eax, esi
        pop esi
        pop ebx
        pop ebp
        ret

; void lib_hello(void): puts(a text of the library's own data)
lib_hello:
        push ebx
        get_got
        lea eax, [ebx + text wrt ..gotoff]
        push eax
        call puts wrt ..plt
        add esp, 4
        pop ebx
        ret

        section .data
lib_counter:    dd 40
step:           dd 3
text:           db "hello from a vekt library", 0
"""

C_MAIN = """\
#include <stdio.h>

extern int lib_counter;
int lib_next(void);
int lib_scaled(int x);
void lib_hello(void);
int program_value = 1000;
int program_bias(void) { return 50; }

int main(void) {
  lib_hello();
  printf("next %d\\n", lib_next());
  printf("scaled %d\\n", lib_scaled(5));
  printf("counter %d\\n", lib_counter);
  lib_counter = 7;
  printf("next %d\\n", lib_next());
  return 0;
}
"""

EXPECTED = """\
hello from a vekt library
next 41
scaled 1107
counter 42
next 8
"""


def main():
    elfcheck.require_tool("gcc", "ld", "readelf", "objdump")
    with tempfile.TemporaryDirectory(prefix="vekt-elf-") as work:
        if not elfcheck.can_link_32bit_c(work):
            print("SKIP: gcc-multilib not found")
            sys.exit(77)
        with open(os.path.join(work, "main.c"), "w") as f:
            f.write(C_MAIN)
        obj = elfcheck.assemble(work, "lib", LIB)
        readelf, objdump = elfcheck.read_object(work, obj)
        elfcheck.expect_lines(readelf, [
            r"R_386_GOTPC +00000000 +_GLOBAL_OFFSET_TABLE_$",
            r"R_386_GOT32 +[0-9a-f]{8} +lib_counter$",
            r"R_386_GOT32 +00000000 +program_value$",
            r"R_386_GOTOFF +00000000 +\.data$",
            r"R_386_PLT32 +00000000 +program_bias$",
            r"R_386_PLT32 +00000000 +puts$",
        ], "lib.o")
        elfcheck.run(["ld", "-shared", "-m", "elf_i386", "-z", "noexecstack",
                      "lib.o", "-o", "libvektpic.so"], work, "ld -shared")
        # Position independent: no text relocations in the library.
        dynamic = elfcheck.run(["readelf", "-d", "-W", "libvektpic.so"], work,
                               "readelf")
        if "TEXTREL" in dynamic:
            elfcheck.fail(f"the library needs text relocations:\n{dynamic}")
        elfcheck.run(["gcc", "-m32", "-Wl,-z,noexecstack", "main.c", "-L.",
                      "-lvektpic", "-o", "prog"], work, "gcc")
        elfcheck.run_program(work, ["./prog"], EXPECTED, "prog")
        print("ok shared library")


main()
