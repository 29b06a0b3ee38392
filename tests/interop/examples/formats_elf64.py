"""The ELF64 chapter's programs: C calls vekt functions by the System V
convention and they call printf through the PLT, linked by gcc into its
default kind of program (a PIE on most systems), which must have no text
relocations; and a program of system calls alone, linked by ld.  Each
prints what the chapter shows."""

import os
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import fail  # noqa: E402
from recipe import Run, expect  # noqa: E402

run = Run("formats/elf64")
expect("elf64/average.asm", run.recipe("average.asm"),
       b"average: 5\nempty: 0\ncalls: 2\n")
dynamic = run.run(["readelf", "-d", "-W", "average"]).decode()
if "TEXTREL" in dynamic:
    fail(f"the program has text relocations:\n{dynamic}")
print("ok average")
expect("elf64/hello.asm", Run("formats/elf64").recipe("hello.asm"),
       b"Hello from a 64-bit ELF program!\n")
print("ok hello")
