"""Source-level debugging of vekt's ELF64 objects: gdb in batch mode stops
at a source line of a 64-bit program, steps into an included file, names
the label functions in a backtrace and prints data labels, for DWARF (the
default with -g) and STABS, linked by ld, and a gcc-linked position-
independent program.  readelf and llvm-dwarfdump read the DWARF without
complaint."""

import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "elf", "lib"))
import elfcheck  # noqa: E402
from elfcheck import check_dwarf_readers, expect_lines, gdb, line_of, run  # noqa: E402

PROG = """\
%macro bump 1
        inc %1
        inc %1
%endmacro
        bits 64
        default rel
        global _start
        global compute
        global add_two
section .data
counter: dq 42
message: db "hello", 10
words:  dw 1, 2, 3
section .text
_start:
        call compute
        mov edi, eax
        mov eax, 60
        syscall
compute:
        push rbp
        mov rbp, rsp
        mov rax, [counter]
        bump rax
        call add_two
        pop rbp
        ret
%include "util.inc"
section .note.GNU-stack noalloc noexec nowrite progbits
"""

UTIL = """\
; a helper from an include file
add_two:
        push rbp
        mov rbp, rsp
        add rax, 2
        pop rbp
        ret
"""

CMAIN = """\
        bits 64
        default rel
        global main
        extern puts
section .data
greeting: db "hi", 0
section .text
main:
        push rbp
        lea rdi, [greeting]
        call puts wrt ..plt
        xor eax, eax
        pop rbp
        ret
section .note.GNU-stack noalloc noexec nowrite progbits
"""


def build(work, variant, options):
    folder = os.path.join(work, variant)
    os.mkdir(folder)
    with open(os.path.join(folder, "util.inc"), "w") as f:
        f.write(UTIL)
    elfcheck.assemble(folder, "prog", PROG, options, fmt="elf64")
    run(["ld", "prog.o", "-o", "prog"], folder, "ld")
    return os.path.join(folder, "prog")


def main():
    elfcheck.require_tool("gdb", "ld", "gcc", "readelf", "llvm-dwarfdump-14")
    bump = line_of(PROG, "bump rax")
    call_add = line_of(PROG, "call add_two")
    call_compute = line_of(PROG, "call compute")
    with tempfile.TemporaryDirectory() as work:
        for variant, options in (("dwarf", ["-g"]),
                                 ("stabs", ["-g", "-F", "stabs"])):
            prog = build(work, variant, options)
            out = gdb(work, prog, [
                f"break prog.asm:{bump}", "run", "bt", "next", "step", "bt",
                "print counter", "print message", "print words"])
            expect_lines(out, [
                rf"^Breakpoint 1, compute \(\) at prog\.asm:{bump}$",
                rf"^#0  compute \(\) at prog\.asm:{bump}$",
                rf"^#1  0x[0-9a-f]+ in _start \(\) at prog\.asm:{call_compute}$",
                rf"^{call_add}\s+call add_two$",
                r"^add_two \(\) at util\.inc:\d$",
                rf"^#1  0x[0-9a-f]+ in compute \(\) at prog\.asm:{call_add}$",
                r"^\$1 = 42$",
                r'^\$2 = "hello\\n"$',
                r"^\$3 = \{1, 2, 3\}$",
            ], f"gdb on the {variant} build")
            if variant == "dwarf":
                check_dwarf_readers(work, [prog + ".o", prog])
            print(f"ok {variant}")

        elfcheck.assemble(work, "cmain", CMAIN, ["-g"], fmt="elf64")
        run(["gcc", "cmain.o", "-o", "cmain"], work, "gcc")
        call_puts = line_of(CMAIN, "call puts wrt ..plt")
        out = gdb(work, os.path.join(work, "cmain"), [
            f"break cmain.asm:{call_puts}", "run", "bt 1", "next",
            "print greeting"])
        expect_lines(out, [
            rf"^Breakpoint 1, main \(\) at cmain\.asm:{call_puts}$",
            rf"^#0  main \(\) at cmain\.asm:{call_puts}$",
            rf"^{call_puts + 1}\s+xor eax, eax$",
            r'^\$1 = "hi"$',
        ], "gdb on the gcc build")
        check_dwarf_readers(work, ["cmain.o", "cmain"])
        print("ok gcc program")


main()
