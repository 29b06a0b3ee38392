"""Source-level debugging of vekt's ELF objects: gdb in batch mode stops at
a source line, walks lines with step and next (into an included file and
over a macro call, which keeps its call's line), names the label functions
in a backtrace and prints data labels, for DWARF (the default with -g) and
STABS, linked by ld and by gcc -m32.  readelf and llvm-dwarfdump read the
DWARF without complaint, and the debug sections change no code or data."""

import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import elfcheck  # noqa: E402
from elfcheck import (check_dwarf_readers, expect_lines, fail, gdb,  # noqa: E402
                      line_of, run)

PROG = """\
%macro bump 1
        inc %1
        inc %1
%endmacro
        global _start
        global compute
        global add_two
        global counter
section .data
counter: dd 42
message: db "hello", 10
words:  dw 1, 2, 3
ratio:  dd 1.5
table:  times 2 dw 7
section .text
_start:
        call compute
        mov ebx, eax
        mov eax, 1
        int 80h
compute:
        push ebp
        mov ebp, esp
        mov eax, [counter]
        bump eax
        call add_two
        pop ebp
        ret
%include "util.inc"
"""

UTIL = """\
; a helper from an include file
add_two:
        push ebp
        mov ebp, esp
        add eax, 2
        pop ebp
        ret
"""

CMAIN = """\
        global main
        extern puts
section .data
greeting: db "hi", 0
section .text
main:
        push ebp
        mov ebp, esp
        push greeting
        call puts
        add esp, 4
        xor eax, eax
        leave
        ret
"""


def build(work, variant, options, link=True):
    """prog.asm and util.inc in a folder of their own (the file name is in
    the object's file symbol), assembled and linked by ld."""
    folder = os.path.join(work, variant)
    os.mkdir(folder)
    with open(os.path.join(folder, "util.inc"), "w") as f:
        f.write(UTIL)
    obj = elfcheck.assemble(folder, "prog", PROG, options)
    if not link:
        return obj
    run(["ld", "-m", "elf_i386", "prog.o", "-o", "prog"], folder, "ld")
    return os.path.join(folder, "prog")


def section_dump(work, obj, section):
    proc = subprocess.run(["readelf", "-x", section, obj], cwd=work,
                          capture_output=True, text=True)
    return proc.stdout.split("\n", 2)[-1]  # without the file's name


def main():
    elfcheck.require_tool("gdb", "ld", "readelf", "llvm-dwarfdump-14")
    bump = line_of(PROG, "bump eax")
    call_add = line_of(PROG, "call add_two")
    call_compute = line_of(PROG, "call compute")
    with tempfile.TemporaryDirectory() as work:
        # DWARF, linked by ld.
        prog = build(work, "dwarf", ["-g"])
        out = gdb(work, prog, [
            f"break prog.asm:{bump}", "run", "info line", "bt", "next",
            "step", "bt", "next", "print counter", "print message",
            "print words", "print ratio", "print table"])
        expect_lines(out, [
            rf"^Breakpoint 1, compute \(\) at prog\.asm:{bump}$",
            # Both instructions of the macro are on its call's line.
            rf'^Line {bump} of "prog\.asm" starts at address 0x[0-9a-f]+ '
            r"<compute\+8> and ends at 0x[0-9a-f]+ <compute\+10>\.$",
            rf"^#0  compute \(\) at prog\.asm:{bump}$",
            rf"^#1  0x[0-9a-f]+ in _start \(\) at prog\.asm:{call_compute}$",
            rf"^{call_add}\s+call add_two$",
            r"^add_two \(\) at util\.inc:3$",
            r"^#0  add_two \(\) at util\.inc:3$",
            rf"^#1  0x[0-9a-f]+ in compute \(\) at prog\.asm:{call_add}$",
            r"^4\s+mov ebp, esp$",
            r"^\$1 = 42$",
            r'^\$2 = "hello\\n"$',
            r"^\$3 = \{1, 2, 3\}$",
            r"^\$4 = 1\.5$",
            r"^\$5 = \{7, 7\}$",
        ], "gdb on the DWARF build")
        check_dwarf_readers(work, [prog + ".o", prog])

        # The line table: one row per source line, the include file's rows
        # under its own name, the data lines too.
        decoded = run(["readelf", "--debug-dump=decodedline", prog + ".o"],
                      work, "readelf")
        rows = re.findall(r"^(\S+)\s+(\d+)\s+(0x[0-9a-f]+)", decoded, re.M)
        if sum(1 for f, n, _ in rows if f == "prog.asm" and
               int(n) == bump) != 1:
            fail(f"line {bump} should have one row:\n{decoded}")
        message = line_of(PROG, 'message: db "hello", 10')
        expect_lines(decoded, [r"^util\.inc\s+3\s+0x1f\b",
                               rf"^prog\.asm\s+{message}\s+0x4\b"],
                     "line table")

        # Debug sections leave code and data alone; -F null adds nothing.
        plain = build(work, "plain", [], link=False)
        null = build(work, "null", ["-g", "-F", "null"], link=False)
        for section in (".text", ".data"):
            if section_dump(work, plain, section) != section_dump(
                    work, prog + ".o", section):
                fail(f"{section} differs with -g")
        with open(plain, "rb") as a, open(null, "rb") as b:
            if a.read() != b.read():
                fail("-g -F null changed the object")

        # STABS, linked by ld: gdb skips the prologue when it steps into a
        # function, so the line there is not fixed.
        progs = build(work, "stabs", ["-g", "-F", "stabs"])
        out = gdb(work, progs, [
            f"break prog.asm:{bump}", "run", "info line", "bt", "next",
            "step", "bt", "next", "print counter", "print message",
            "print table"])
        expect_lines(out, [
            rf"^Breakpoint 1, compute \(\) at prog\.asm:{bump}$",
            rf'^Line {bump} of "prog\.asm" starts at address 0x[0-9a-f]+ '
            r"<compute\+8> and ends at 0x[0-9a-f]+ <compute\+10>\.$",
            rf"^#1  0x[0-9a-f]+ in _start \(\) at prog\.asm:{call_compute}$",
            rf"^{call_add}\s+call add_two$",
            r"^add_two \(\) at util\.inc:\d$",
            rf"^#1  0x[0-9a-f]+ in compute \(\) at prog\.asm:{call_add}$",
            r"^[56]\s+(add eax, 2|pop ebp)$",
            r"^\$1 = 42$",
            r'^\$2 = "hello\\n"$',
            r"^\$3 = \{7, 7\}$",
        ], "gdb on the STABS build")
        stabs = run(["objdump", "-G", progs + ".o"], work, "objdump -G")
        expect_lines(stabs, [r"\bSO\b.*prog\.asm$", r"\bSOL\b.*util\.inc$",
                             r"\bFUN\b.*compute:F1$",
                             rf"\bSLINE\s+0\s+{bump}\b"], "stabs records")

        # DWARF, linked by gcc -m32 with the C library.
        if not elfcheck.can_link_32bit_c(work):
            print("note: gcc -m32 cannot link here; that part not run")
            return
        elfcheck.assemble(work, "cmain", CMAIN, ["-g"])
        run(["gcc", "-m32", "-no-pie", "-Wl,-z,noexecstack", "cmain.o", "-o",
             "cmain"], work, "gcc -m32")
        call_puts = line_of(CMAIN, "call puts")
        out = gdb(work, os.path.join(work, "cmain"), [
            f"break cmain.asm:{call_puts}", "run", "bt 1", "next",
            "info line", "print greeting"])
        expect_lines(out, [
            rf"^Breakpoint 1, main \(\) at cmain\.asm:{call_puts}$",
            rf"^#0  main \(\) at cmain\.asm:{call_puts}$",
            rf"^{call_puts + 1}\s+add esp, 4$",
            rf'^Line {call_puts + 1} of "cmain\.asm" starts at address',
            r'^\$1 = "hi"$',
        ], "gdb on the gcc build")
        check_dwarf_readers(work, ["cmain.o", "cmain"])


main()
