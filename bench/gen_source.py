#!/usr/bin/env python3
"""Writes a large assembly source for timing vekt.

usage: gen_source.py LINES [OUT]   (OUT defaults to standard output)

The text mixes labels, instructions, data and comments in 16- and 32-bit
code, so that it exercises the line source, the scanner and later the
encoder.  It is deterministic: the same LINES give the same file.
"""

import sys

BODY = [
    "        mov eax, [ebx+ecx*4+{n}]",
    "        add ax, {n}",
    "        push word [bp-{m}]",
    "        xor edx, edx            ; clear the high half",
    "        jmp short .next{n}",
    ".next{n}:",
    "        db 'text {n}', 13, 10, 0",
    "        dd {n}h, 0x{n}, ${n}",
    "        lea esi, [edi+{n}]",
    "        cmp byte [si], {m}",
]


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    lines = int(sys.argv[1])
    out = open(sys.argv[2], "w") if len(sys.argv) == 3 else sys.stdout
    out.write("        bits 32\n")
    written = 1
    block = 0
    while written < lines:
        out.write(f"label{block}:\n")
        written += 1
        for row in BODY:
            if written >= lines:
                break
            out.write(row.format(n=block % 4096, m=block % 128) + "\n")
            written += 1
        block += 1
    if out is not sys.stdout:
        out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
