"""ELF64 objects linked by the GNU tools and run: a _start program with
system calls (ld), C functions calling assembly and assembly calling the C
library through the PLT with the SysV argument registers (gcc), and a
position-independent shared library that reaches an external through the
GOT and calls back into the program through the PLT (gcc -shared), loaded by a C program.  readelf and objdump must read every
object without a warning.

The sources use instructions that encode identically in 32- and 64-bit
code (register moves and arithmetic on 32-bit registers, push/pop, call
rel32, ret, syscall), under `bits 32`, so that the object writer is tested
on its own; the few REX-prefixed instructions are written as bytes."""

import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "elf", "lib"))
import elfcheck  # noqa: E402

START = """\
        bits 32
        global _start
        section .text
_start: mov eax, 1              ; write(1, msg, len)
        mov edi, 1
        mov esi, msg
        mov edx, len
        syscall
        call leave_with_code
leave_with_code:
        mov ebx, code           ; the exit status, read from .data
        mov edi, [ebx]
        mov eax, 60
        syscall
        section .data
msg:    db "hello from elf64", 10
len     equ $ - msg
code:   dd 7
        section .note.GNU-stack noalloc noexec nowrite progbits
"""

FUNCS = """\
        bits 32
        global add_pair:function add_pair.end - add_pair
        global report:function
        global asm_total:data 4
        extern printf
        extern c_value
        section .text
; int add_pair(int a, int b): a + b, also added to asm_total
add_pair:
        lea eax, [edi + esi]
        mov ecx, asm_total
        add [ecx], eax
        ret
.end:
; void report(int n): printf("%s %d %d\\n", name_text, n, c_value)
report:
        push ebx                ; keeps the stack 16-byte aligned at the call
        mov edx, esi            ; (unused) shows a second register is free
        mov edx, edi
        mov ebx, c_value
        mov ecx, [ebx]
        mov esi, name_text
        mov edi, format
        xor eax, eax            ; no vector registers used
        call printf wrt ..plt
        pop ebx
        ret
        section .data
asm_total: dd 1000
format: db "%s %d %d", 10, 0
name_text: db "report", 0
        section .bss
scratch: resb 64
        section .note.GNU-stack noalloc noexec nowrite progbits
"""

MAIN = """\
#include <stdio.h>
int add_pair(int a, int b);
void report(int n);
extern int asm_total;
int c_value = 77;
int main(void) {
  printf("%d\\n", add_pair(20, 22));
  printf("%d\\n", add_pair(-5, 2));
  printf("%d\\n", asm_total);
  report(5);
  return 0;
}
"""

MAIN_EXPECTED = "42\n-3\n1039\nreport 5 77\n"

LIBRARY = """\
        bits 32
        global lib_get:function
        global lib_bump:function
        extern host_value
        extern host_hook
        section .text
; int lib_get(void): *host_value (through the GOT) + bonus (found
; relative to the code, as position-independent code must)
lib_get:
        db 0x48, 0x8B, 0x05     ; mov rax, [rel host_value wrt ..gotpcrel]
        dd host_value - 4 wrt ..gotpcrel
        mov eax, [eax]
        call .here
.here:  pop ecx
        add eax, [ecx + bonus - .here]
        ret
bonus:  dd 10
; void lib_bump(void): *host_value += 1, then host_hook() through the PLT
lib_bump:
        db 0x48, 0x8B, 0x0D     ; mov rcx, [rel host_value wrt ..gotpcrel]
        dd host_value - 4 wrt ..gotpcrel
        inc dword [ecx]
        push ebx                ; 16-byte stack alignment at the call
        call host_hook wrt ..plt
        pop ebx
        ret
        section .note.GNU-stack noalloc noexec nowrite progbits
"""

HOST = """\
#include <stdio.h>
int lib_get(void);
int lib_bump(void);
int host_value = 5;
void host_hook(void) { printf("hook %d\\n", host_value); }
int main(void) {
  printf("%d\\n", lib_get());
  lib_bump();
  printf("%d\\n", host_value);
  host_value = 100;
  printf("%d\\n", lib_get());
  return 0;
}
"""


def read(work, obj):
    readelf, objdump = elfcheck.read_object(work, obj)
    if "ELF64" not in readelf or "X86-64" not in readelf:
        elfcheck.fail(f"{obj} is not an x86-64 ELF64 object:\n{readelf}")
    return readelf, objdump


def main():
    elfcheck.require_tool("ld", "gcc", "readelf", "objdump")
    with tempfile.TemporaryDirectory(prefix="vekt-elf64-") as work:
        obj = elfcheck.assemble(work, "start", START, fmt="elf64")
        read(work, obj)
        elfcheck.run(["ld", "-o", "start", "start.o"], work, "ld")
        elfcheck.run_program(work, ["./start"], "hello from elf64\n",
                             "start", expected_status=7)
        print("ok _start program")

        with open(os.path.join(work, "main.c"), "w") as f:
            f.write(MAIN)
        obj = elfcheck.assemble(work, "funcs", FUNCS, fmt="elf64")
        readelf, _ = read(work, obj)
        elfcheck.expect_lines(readelf, [
            r"R_X86_64_PLT32 +0+ printf - 4$",
            r"R_X86_64_32 +0+ c_value \+ 0$",
            r": 0+ +\d+ FUNC +GLOBAL DEFAULT +1 add_pair$",
            r": 0+ +4 OBJECT +GLOBAL DEFAULT +2 asm_total$",
        ], "funcs.o")
        elfcheck.run(["gcc", "-no-pie", "main.c", "funcs.o", "-o", "prog"],
                     work, "gcc")
        elfcheck.run_program(work, ["./prog"], MAIN_EXPECTED, "prog")
        print("ok C program")

        obj = elfcheck.assemble(work, "lib", LIBRARY, fmt="elf64")
        readelf, _ = read(work, obj)
        elfcheck.expect_lines(readelf, [
            r"R_X86_64_GOTPCREL +0+ host_value - 4$",
            r"R_X86_64_PLT32 +0+ host_hook - 4$",
        ], "lib.o")
        elfcheck.run(["gcc", "-shared", "-o", "libvk.so", "lib.o"], work,
                     "gcc -shared")
        dynamic = elfcheck.run(["readelf", "-d", "-W", "libvk.so"], work,
                               "readelf -d")
        if "TEXTREL" in dynamic:
            elfcheck.fail(f"the library has text relocations:\n{dynamic}")
        with open(os.path.join(work, "host.c"), "w") as f:
            f.write(HOST)
        elfcheck.run(["gcc", "host.c", "-L.", "-lvk", "-o", "host"], work,
                     "gcc host")
        elfcheck.run_program(work, ["./host"], "15\nhook 6\n6\n110\n", "host")
        print("ok shared library")


main()
