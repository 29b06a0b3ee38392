"""Data lines whose plain items reach the ELF writer together: the bytes
(objcopy), relocations (readelf -r), line table (objdump --dwarf) and
messages must be those of one item at a time, and the listing must be the
flat binary's, whose writer takes every item on its own."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402

SOURCE = """\
        section .data
a:      db 1, 2, "xy", 3
        dw 0x1234, "abc"
        dd 5, a, 6
        times 3 db 7, 8
        times 2 dd a + 1, 9
        times 5000 db 0x55
        db 0xAA
        section .bss
        db 1, "ab"
"""

def le32(n):
    return n.to_bytes(4, "little")

# REL relocations keep the addend in the field.
EXPECTED_DATA = (bytes([1, 2]) + b"xy" + bytes([3])
                 + bytes([0x34, 0x12]) + b"abc\0"
                 + le32(5) + le32(0) + le32(6)
                 + bytes([7, 8]) * 3
                 + (le32(1) + le32(9)) * 2
                 + bytes([0x55]) * 5000 + bytes([0xAA]))
EXPECTED_RELOCS = [0x0F, 0x1D, 0x25]
# One row per source line, at the line's first byte.
EXPECTED_ROWS = [(2, 0x0), (3, 0x5), (4, 0xB), (5, 0x17), (6, 0x1D),
                 (7, 0x2D), (8, 0x13B5)]
BSS_WARNING = ("case.asm:10: warning: attempt to initialise memory in BSS "
               "section `.bss': ignored")


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


def main():
    require_tool("objcopy", "readelf", "objdump")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "case.asm"), "w") as f:
            f.write(SOURCE)
        elf = run([VEKT, "-f", "elf", "-g", "-F", "dwarf", "case.asm",
                   "-o", "case.o", "-l", "elf.lst"], work)
        if elf.returncode != 0:
            fail(f"vekt -f elf: {elf.stderr}")
        # One warning per item, as each item is its own attempt.
        if elf.stderr.splitlines() != [BSS_WARNING] * 2:
            fail(f"messages: {elf.stderr!r}")

        run(["objcopy", "-O", "binary", "-j", ".data", "case.o", "data.bin"],
            work)
        with open(os.path.join(work, "data.bin"), "rb") as f:
            data = f.read()
        if data != EXPECTED_DATA:
            at = next((i for i, (x, y) in enumerate(zip(data, EXPECTED_DATA))
                       if x != y), min(len(data), len(EXPECTED_DATA)))
            fail(f".data differs at offset {at:#x} "
                 f"(size {len(data)}, expected {len(EXPECTED_DATA)})")

        relocs = run(["readelf", "-rW", "case.o"], work).stdout
        section = relocs.split("'.rel.data'")[1].split("Relocation section")[0]
        offsets = [int(m.group(1), 16) for m in
                   re.finditer(r"^([0-9a-f]{8}) +\S+ R_386_32 +0+ +\.data$",
                               section, re.M)]
        if offsets != EXPECTED_RELOCS:
            fail(f".rel.data offsets {offsets}")

        lines = run(["objdump", "--dwarf=decodedline", "case.o"], work).stdout
        rows = [(int(m.group(1)), int(m.group(2), 16)) for m in
                re.finditer(r"^case\.asm +(\d+) +(0x[0-9a-f]+|0)\b", lines,
                            re.M)]
        if rows != EXPECTED_ROWS:
            fail(f"line table rows {rows}")

        binary = run([VEKT, "-f", "bin", "case.asm", "-o", "case.bin",
                      "-l", "bin.lst"], work)
        if binary.returncode != 0:
            fail(f"vekt -f bin: {binary.stderr}")
        with open(os.path.join(work, "elf.lst")) as f:
            elf_listing = f.read()
        with open(os.path.join(work, "bin.lst")) as f:
            bin_listing = f.read()
        if elf_listing != bin_listing:
            fail("listings of -f elf and -f bin differ:\n"
                 f"{elf_listing}\n---\n{bin_listing}")
    print("ok")


main()
