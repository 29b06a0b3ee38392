"""The ELF chapter's gdb example: built with the commands of its header,
the line table names both the source and its include file, the program
exits with the status the chapter gives, and gdb, run on the chapter's
command file, prints what the chapter shows (addresses aside, which
follow the linker's layout)."""

import os
import re
import shlex
import shutil
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import SKIP_STATUS, fail, require_tool  # noqa: E402
from recipe import Run, commands  # noqa: E402

FOLDER = "formats/elf"
EXAMPLE = "squares.asm"
CHAPTER = os.path.join(os.environ["VEKT_SOURCE_DIR"], "docs", "format-elf.md")
EXIT_STATUS = 30


def shown_session():
    """The indented block after the gdb command in the chapter."""
    text = open(CHAPTER).read()
    at = text.index("\n    gdb -batch -x squares.gdb ./squares\n")
    block = re.search(r"\n\n((?:    .*\n|\n)+?)\n(?! )", text[at + 1:])
    return [line[4:] for line in block.group(1).splitlines()]


def as_pattern(line):
    return "^" + re.sub(r"0x[0-9a-f]+", "0x[0-9a-f]+", re.escape(line)) + "$"


require_tool("ld", "readelf")
run = Run(FOLDER)
recipe = [shlex.split(c) for c in commands(os.path.join(run.source, EXAMPLE))]
build, program, debugger = recipe[:-2], recipe[-2], recipe[-1]
if program != ["./squares"] or debugger[0] != "gdb":
    fail(f"{EXAMPLE}: the recipe should end by running the program and gdb")
for argv in build:
    run.run(argv)
run.run(program, status=EXIT_STATUS)

decoded = run.run(["readelf", "--debug-dump=decodedline", "squares.o"]).decode()
for name in ("squares.asm", "square.inc"):
    if not re.search(rf"^{re.escape(name)}\s+\d+\s+0x", decoded, re.M):
        fail(f"the line table has no rows of {name}:\n{decoded}")
print("ok line table")

if shutil.which("gdb") is None:
    print("note: gdb not found, the session is not run")
    sys.exit(0)
session = run.run(debugger).decode() + run.stderr.decode()
if re.search(r"ptrace|Operation not permitted", session):
    print("SKIP: gdb cannot run programs here (ptrace refused)")
    sys.exit(SKIP_STATUS)
got = [line for line in session.splitlines() if line.strip()]
want = [line for line in shown_session() if line.strip()]
if len(got) != len(want) or not all(
        re.match(as_pattern(w), g) for w, g in zip(want, got)):
    fail("gdb's session differs from the chapter's:\n" + "\n".join(got) +
         "\n--- the chapter shows:\n" + "\n".join(want))
print("ok gdb session")
