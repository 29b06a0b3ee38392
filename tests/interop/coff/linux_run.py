"""Win32 objects linked by the host's ld into a Linux program that runs.

Relative fields are only proven by a link: the host ld reads pe-i386
objects, so two Win32 objects are linked with -m elf_i386.  _start calls
across the objects (relative relocations) into code that prints through
int 80h from its own .data (absolute relocations against a section) and
adds to a COMMON shared by both (absolute relocations against a symbol);
the exit status is the COMMON's final value.  A call that lands off its
target faults on the hlt before it or skips part of the print.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import VEKT, fail, require_tool  # noqa: E402
import dumps  # noqa: E402

MAIN = """\
        global _start
        extern print
        common total 4
        section .text
_start: mov dword [total], 3
        call print
        call twice
        mov ebx, [total]
        mov eax, 1
        int 80h
twice:  call print
        jmp print
"""

PRINT = """\
        global print
        extern total
        section .text
        times 8 hlt             ; a call that lands short faults here
print:  mov eax, 4
        mov ebx, 1
        mov ecx, message
        mov edx, message_end - message
        int 80h
        add dword [total], 10
        ret
        section .data
        db "pad"
message: db "hello from a Win32 object", 10
message_end:
"""


def main():
    require_tool("ld")
    emulations = subprocess.run(["ld", "-V"], capture_output=True, text=True).stdout
    if "elf_i386" not in emulations:
        print("SKIP: ld without elf_i386 not found")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="vekt-linux-") as work:
        for name, source in (("main", MAIN), ("print", PRINT)):
            with open(os.path.join(work, name + ".asm"), "w") as f:
                f.write(source)
            dumps.run([VEKT, "-f", "win32", name + ".asm"], cwd=work)
        prog = os.path.join(work, "prog")
        dumps.run(["ld", "-m", "elf_i386", "-o", prog, os.path.join(work, "main.obj"),
                   os.path.join(work, "print.obj")])
        try:
            proc = subprocess.run([prog], capture_output=True, timeout=10)
        except OSError as e:
            print(f"SKIP: cannot run 32-bit programs here ({e})")
            sys.exit(77)
        want = b"hello from a Win32 object\n" * 3
        if proc.stdout != want:
            fail(f"output {proc.stdout!r}, expected {want!r}")
        if proc.returncode != 33:
            fail(f"exit status {proc.returncode}, expected 33")
    print("ok")


main()
