"""Jumps on either side of the short range, checked with GNU objdump.

At every optimisation level each decoded jump must land on its label, and
the forms must be those the level promises: without optimisation a forward
JMP is near; with -O2 and -O3 every jump that fits takes the short form.
Padding is int3 and the labels sit on distinctive instructions, so the
label addresses are read from the decoded stream itself.
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402

SOURCE = """\
top:    jmp a1
        times 127 int3
a1:     jmp a2
        times 128 int3
a2:     jz a3
        times 127 int3
a3:     hlt
        times 125 int3
        jmp a3
        jnz a3
        jmp a3
        jmp top
"""

# Instruction sizes of the seven jumps per level (the rest is fixed).
SIZES = {
    "": [3, 3, 2, 2, 4, 3, 3],
    "-O0": [3, 3, 2, 2, 4, 3, 3],
    "-O1": [3, 3, 4, 2, 4, 3, 3],
    "-O2": [2, 3, 2, 2, 4, 3, 3],
    "-O3": [2, 3, 2, 2, 4, 3, 3],
}

LINE = re.compile(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(\S+)\s*(\S*)")


def decode(path):
    dump = subprocess.run(
        ["objdump", "-D", "-b", "binary", "-m", "i8086", path],
        capture_output=True, text=True, check=True).stdout
    rows = []
    for line in dump.splitlines():
        m = LINE.match(line)
        if m:
            rows.append((int(m.group(1), 16), len(m.group(2).split()),
                         m.group(3), m.group(4)))
    return rows


def main():
    require_tool("objdump")
    for level, sizes in SIZES.items():
        with tempfile.TemporaryDirectory(prefix="vekt-jumps-") as work:
            src = os.path.join(work, "jumps.asm")
            out = os.path.join(work, "jumps.bin")
            with open(src, "w") as f:
                f.write(SOURCE)
            options = [level] if level else []
            build = subprocess.run([VEKT, "-a", *options, src, "-o", out],
                                   capture_output=True, text=True)
            if build.returncode != 0 or build.stderr:
                fail(f"{level or 'default'}: vekt: {build.stderr.strip()}")
            rows = [r for r in decode(out) if r[2] != "int3"]
            names = [r[2] for r in rows]
            if names != ["jmp", "jmp", "je", "hlt", "jmp", "jne", "jmp", "jmp"]:
                fail(f"{level or 'default'}: decoded {names}")
            jumps = rows[:3] + rows[4:]
            top, a1, a2, a3 = rows[0][0], rows[1][0], rows[2][0], rows[3][0]
            targets = [a1, a2, a3, a3, a3, a3, top]
            for n, ((addr, size, name, target), want) in enumerate(
                    zip(jumps, targets)):
                if int(target, 16) != want:
                    fail(f"{level or 'default'}: jump {n + 1} ({name} at "
                         f"{addr:#x}) goes to {target}, expected {want:#x}")
            if [r[1] for r in jumps] != sizes:
                fail(f"{level or 'default'}: jump sizes "
                     f"{[r[1] for r in jumps]}, expected {sizes}")
            print(f"ok {level or 'default'}")


main()
