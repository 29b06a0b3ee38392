"""The tutorial's three programs, built, linked and run with the commands
the manual gives: a DOS .COM in DOSBox, a Linux program linked by ld and a
C program that calls assembly, built by gcc -m32."""

import os
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from recipe import Run, expect  # noqa: E402

CASES = [
    ("greet.asm", b"1. Hello from vekt!\r\n2. Hello from vekt!\r\n"
                  b"3. Hello from vekt!\r\n"),
    ("hello-linux.asm", b"Hello from a Linux ELF program!\n"),
    ("sum.asm", b"sum = 115\nempty = 0\n"),
]

for example, want in CASES:
    expect(example, Run("tutorial").recipe(example), want)
    print(f"ok {example}")
