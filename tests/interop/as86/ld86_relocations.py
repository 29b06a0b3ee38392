"""as86 objects with the less common encodings, read by bin86's tools:
4-byte section sizes, symbol numbers above 255 (two-byte form), symbol
relocations with offsets, 4-byte and .bss relocations in .data, and a
pc-relative segment relocation.  ld86 -0 -r must accept each object, and
the image ld86 -0 -d links must hold the values the relocations call for.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402

COUNT = 300

# dw e<i> + i for 300 externals; far_away is called across objects.
USER = "[extern far_away]\n" + "".join(
    f"[extern e{i}]\n" for i in range(COUNT)) + """\
        [global _main]
_main:  call far_away
""" + "".join(f"        dw e{i} + {i}\n" for i in range(COUNT)) + """\
        [section .data]
dlab:   dd blab
        db 1
        dd blab+2
        dw dlab
        [section .bss]
        resb 3
blab:   resd 1
"""

# The definitions: e<i> at .data offset 2i.
DEFS = "[global far_away]\n" + "".join(
    f"[global e{i}]\n" for i in range(COUNT)) + """\
        [section .data]
""" + "".join(f"e{i}:  dw {i}\n" for i in range(COUNT)) + """\
        [section .text]
far_away: ret
"""

# Only the strict reader sees these: section sizes above 0FFFFh, and a call
# from .text into .data (relative segment relocation, which ld86 refuses to
# link within one file).
BIG = """\
        times 70000 db 90h
        call dlab
        [section .data]
        times 70000 db 1
dlab:   dw dlab
"""


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(args)}: {done.stdout}{done.stderr}".strip())
    return done.stdout


def word(image, at):
    return image[at] | image[at + 1] << 8


def dword(image, at):
    return word(image, at) | word(image, at + 2) << 16


def main():
    require_tool("ld86", "objdump86")
    with tempfile.TemporaryDirectory(prefix="vekt-as86-") as folder:
        for name, source in (("user", USER), ("defs", DEFS), ("big", BIG)):
            with open(os.path.join(folder, name + ".asm"), "w") as f:
                f.write(source)
            run([VEKT, "-f", "as86", name + ".asm"], folder)
            run(["ld86", "-0", "-r", "-o", name + ".r", name + ".o"], folder)

        dump = run(["objdump86", "big.o"], folder)
        for want in ("SEG0 00011173", "SEG3 00011172",
                     "SYM 0    00011170 ....D dlab", "DW SEG3-PC"):
            if want not in dump:
                fail(f"objdump86 big.o lacks {want!r}:\n{dump[:2000]}")
        dump = run(["objdump86", "user.o"], folder)
        for want in ("DW e255+0x00ff", "DW e299+0x012b",
                     "DD SEG3+0x000e", "DD SEG3+0x0010"):
            if want not in dump:
                fail(f"objdump86 user.o lacks {want!r}:\n{dump[:2000]}")

        run(["ld86", "-0", "-d", "-T0", "-o", "image.bin", "user.o",
             "defs.o"], folder)
        with open(os.path.join(folder, "image.bin"), "rb") as f:
            image = f.read()

    if image[0] != 0xE8:
        fail("no call at the start of the image")
    target = (3 + word(image, 1)) & 0xFFFF
    if image[target] != 0xC3:
        fail(f"the call goes to {target:#x}, which is not far_away's ret")
    # e<i> + i = e0 + 2i + i, e0 being the start of defs' .data.
    first = word(image, 3)
    for i in range(COUNT):
        got = word(image, 3 + 2 * i)
        if got != (first + 3 * i) & 0xFFFF:
            fail(f"dw e{i} + {i} holds {got:#x}, expected {first + 3 * i:#x}")
        if word(image, first + 2 * i) != i:
            fail(f"e{i} does not hold {i}")
    # user's .data: dlab is found through its own dw; blab lies 3 bytes past
    # the 11 bytes of .data.
    data = next((at for at in range(3 + 2 * COUNT, len(image) - 1)
                if word(image, at + 9) == at), None)
    if data is None:
        fail("user's .data (dw dlab holding its own address) not found")
    if dword(image, data) != data + 11 + 3:
        fail(f"dd blab holds {dword(image, data):#x}, expected "
             f"{data + 14:#x}")
    if image[data + 4] != 1 or dword(image, data + 5) != data + 16:
        fail("dd blab+2 is wrong")
    print("ok")


main()
