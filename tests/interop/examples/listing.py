"""The listing chapter's example: the listing's columns are those the
chapter describes, and every byte it shows for .text is the byte at that
offset of the .COM file, except that a bracketed address is shown before
the flat binary adds the origin (100h) to it."""

import os
import re
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import fail  # noqa: E402
from recipe import Run  # noqa: E402

run = Run("listing")
run.recipe("demo.asm")
image = open(run.path("demo.com"), "rb").read()
lines = open(run.path("demo.lst")).read().splitlines()

# number (6), blank, offset (8) or blanks, blank, data (19), source text
LINE = re.compile(r"^( {0,5}\d+) (?:([0-9A-F]{8}) (.{19})|( {28}))(.*)$")
numbers, in_text, shown = [], True, 0
for line in lines:
    m = LINE.match(line)
    if not m or len(m.group(1)) != 6:
        fail(f"listing line out of columns: {line!r}")
    numbers.append(int(m.group(1)))
    if "section .bss" in line:
        in_text = False
    if not m.group(2) or not in_text:
        continue
    offset, data = int(m.group(2), 16), m.group(3).rstrip().rstrip("-")
    data = data.replace("<rept>", "")
    pos = offset
    for piece in re.findall(r"\[[0-9A-F]+\]|\([0-9A-F]+\)|[0-9A-F]{2}", data):
        if piece[0] == "[":
            field = bytes.fromhex(piece[1:-1])
            value = int.from_bytes(field, "little") + 0x100
            if image[pos:pos + len(field)] != value.to_bytes(len(field), "little"):
                fail(f"{line!r}: {piece} is not the file's address at {pos:#x}")
            pos += len(field)
        else:
            if image[pos] != int(piece, 16):
                fail(f"{line!r}: byte {piece} is not the file's {image[pos]:02X}")
            pos += 1
        shown += 1
if numbers != list(range(1, len(numbers) + 1)):
    fail(f"line numbers do not count 1, 2, ...: {numbers}")
if "<res 00000020>" not in lines[-1]:
    fail(f"resb 32 is not listed as <res 00000020>: {lines[-1]!r}")
if image.count(b"*" * 4) != 1:
    fail("times 4 db '*' did not produce four stars")
if shown < 40:
    fail(f"only {shown} pieces of data checked")
print("ok")
