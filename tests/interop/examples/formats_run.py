"""The output-format chapters' programs that real tools link and run:
the flat binary, the a.out object and the two as86 objects as DOS .COM
programs in DOSBox, and the ELF shared library called from C."""

import os
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from recipe import Run, expect  # noqa: E402

CASES = [
    ("bin", "banner.asm", b"FLAT BINARIES HAVE NO HEADER\r\n"),
    ("aout", "hello.asm", b"Hello from an a.out object!\r\n"),
    ("as86", "main.asm",
     b"Hello from two as86 objects,\r\nlinked by ld86.\r\n"),
    ("elf", "counter.asm", b"total is now 5\ntotal is now 42\n"),
]

for folder, example, want in CASES:
    expect(f"{folder}/{example}", Run(f"formats/{folder}").recipe(example), want)
    print(f"ok {folder}/{example}")
