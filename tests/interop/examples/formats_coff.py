"""The COFF chapter's program: two objects linked by DJGPP's ld into a
go32 executable.  The disassembly of the linked code must reach the
addresses ld gave the callee, the COMMON variable, .data and .bss."""

import os
import re
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import fail  # noqa: E402
from recipe import Run  # noqa: E402

run = Run("formats/coff")
code = run.recipe("main.asm").decode()
symbols = {}
for line in run.run(["i586-pc-msdosdjgpp-nm", "scaled.exe"]).decode().splitlines():
    value, _, name = line.split()
    symbols[name] = int(value, 16)

start = code[code.index("<start>:"):]
wanted = [
    (r"movl\s+\$0x3,0x([0-9a-f]+)", "factor"),
    (r"push[l]?\s+0x([0-9a-f]+)", "value"),
    (r"call\s+([0-9a-f]+) <scale>", "scale"),
    (r"mov\s+%eax,0x([0-9a-f]+)", "result"),
]
for pattern, name in wanted:
    found = re.search(pattern, start)
    if not found:
        fail(f"no {pattern!r} in the linked code:\n{start[:1500]}")
    if int(found.group(1), 16) != symbols.get(name, -1):  # local ones too
        fail(f"{name}: code refers to {found.group(1)}, nm says "
             f"{symbols.get(name, -1):x}")
print("ok")
