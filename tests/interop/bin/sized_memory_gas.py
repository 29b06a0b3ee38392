"""Memory operands with the size the processor manuals give, checked with
GNU as.

Every case of tests/encoder/sized_memory_cases.txt is written with its size
keyword, in BITS 16 (memory [bx+si+4]) and BITS 32 (memory
[ebx+ecx*4+100h]), once for vekt and once in GNU as's Intel syntax
("dword ptr").  Each instruction sits in a 32-byte slot padded with NOPs;
the two flat images must be equal slot for slot, so the sized spellings
vekt accepts are encoded as an independent assembler encodes them.
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402

MEMORY = {16: "[bx+si+4]", 32: "[ebx+ecx*4+0x100]"}
SLOT = 32


def read_cases(path):
    cases = []
    for number, line in enumerate(open(path), 1):
        words = line.split("#", 1)[0].split()
        if words:
            cases.append((number, " ".join(words[:-2]), words[-2]))
    return cases


def flat(text, size, bits, gas):
    memory = f"{size} ptr {MEMORY[bits]}" if gas else f"{size} {MEMORY[bits]}"
    return text.replace("M", memory, 1)


def shown(slot):
    return slot.rstrip(b"\x90").hex(" ")


def main():
    require_tool("as", "objcopy")
    cases = read_cases(os.path.join(os.environ["VEKT_SOURCE_DIR"], "tests",
                                    "encoder", "sized_memory_cases.txt"))
    if len(cases) < 90:
        fail("too few cases read")
    problems = []
    with tempfile.TemporaryDirectory(prefix="vekt-sized-") as work:
        for bits in (16, 32):
            mine = os.path.join(work, f"v{bits}.asm")
            theirs = os.path.join(work, f"g{bits}.s")
            with open(mine, "w") as f:
                f.write(f"[bits {bits}]\n")
                for k, (_, text, size) in enumerate(cases):
                    f.write(f"s{k}: {flat(text, size, bits, False)}\n"
                            f"        times {SLOT}-($-s{k}) nop\n")
            with open(theirs, "w") as f:
                f.write(f".intel_syntax noprefix\n.code{bits}\n")
                for k, (_, text, size) in enumerate(cases):
                    f.write(f"s{k}: {flat(text, size, bits, True)}\n"
                            f"        .org s{k}+{SLOT}, 0x90\n")
            vekt_bin = os.path.join(work, f"v{bits}.bin")
            run = subprocess.run([VEKT, "-a", "-f", "bin", mine, "-o", vekt_bin],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                fail(f"vekt refused a sized spelling in BITS {bits}:\n{run.stderr}")
            obj = os.path.join(work, f"g{bits}.o")
            gas_bin = os.path.join(work, f"g{bits}.bin")
            run = subprocess.run(["as", "--32", "-mnaked-reg", theirs, "-o", obj],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                fail(f"GNU as refused a case in BITS {bits}:\n{run.stderr}")
            subprocess.run(["objcopy", "-O", "binary", "-j", ".text", obj, gas_bin],
                           check=True)
            ours = open(vekt_bin, "rb").read()
            gas = open(gas_bin, "rb").read()
            for k, (number, text, size) in enumerate(cases):
                a = ours[k * SLOT:(k + 1) * SLOT]
                b = gas[k * SLOT:(k + 1) * SLOT]
                if a != b:
                    problems.append(
                        f"sized_memory_cases.txt:{number}: BITS {bits}: "
                        f"'{flat(text, size, bits, False)}': vekt "
                        f"{shown(a)}, GNU as {shown(b)}")
    print(f"{len(cases)} sized spellings compared with GNU as in BITS 16 and 32")
    for p in problems:
        print(f"FAIL {p}")
    if problems:
        fail(f"{len(problems)} difference(s)")


main()
