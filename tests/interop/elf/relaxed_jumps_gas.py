"""Jump-dense programs, long enough that sizes ripple, against GNU as.

GNU as relaxes every jump to its smallest consistent form, as the
optimising passes must: with -O2 and -O3 the .text bytes vekt writes must
equal those of `as --32` on the same program in GNU syntax, jump for jump.
The programs mix forward and backward JMP and Jcc at distances around the
short range, so that growing one jump pushes others out of range.
"""

import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402

CONDITIONS = ["jz", "jnz", "jc", "jl", "jge", "jmp", "jmp"]


def program(rng, labels):
    vekt = ["bits 32", "section .text"]
    gas = [".intel_syntax noprefix", ".text"]
    for i in range(labels):
        vekt.append("L%d:" % i)
        gas.append("L%d:" % i)
        for _ in range(rng.randint(0, 3)):
            if rng.random() < 0.6:
                target = min(labels - 1, max(0, i + rng.randint(-4, 4)))
                op = rng.choice(CONDITIONS)
                vekt.append("        %s L%d" % (op, target))
                gas.append("        %s L%d" % (op, target))
            else:
                n = rng.randint(1, 60)
                vekt.append("        times %d nop" % n)
                gas.append("        .fill %d, 1, 0x90" % n)
    return "\n".join(vekt) + "\n", "\n".join(gas) + "\n"


def text_bytes(obj, work):
    out = os.path.join(work, "text.bin")
    subprocess.run(["objcopy", "-O", "binary", "-j", ".text", obj, out],
                   check=True)
    with open(out, "rb") as f:
        return f.read()


def main():
    require_tool("as", "objcopy")
    rng = random.Random(1818)
    with tempfile.TemporaryDirectory(prefix="vekt-interop-") as work:
        for n in range(6):
            vekt_src, gas_src = program(rng, 8000 if n < 2 else 300)
            with open(os.path.join(work, "p.asm"), "w") as f:
                f.write(vekt_src)
            with open(os.path.join(work, "p.s"), "w") as f:
                f.write(gas_src)
            subprocess.run(["as", "--32", "-o", "gas.o", "p.s"], cwd=work,
                           check=True)
            expected = text_bytes(os.path.join(work, "gas.o"), work)
            for level in ("-O2", "-O3"):
                proc = subprocess.run([VEKT, level, "-f", "elf", "-o",
                                       "vekt.o", "p.asm"], cwd=work,
                                      capture_output=True, text=True)
                if proc.returncode != 0:
                    fail("program %d %s: %s" % (n, level, proc.stderr[:500]))
                got = text_bytes(os.path.join(work, "vekt.o"), work)
                if got != expected:
                    at = next((i for i, (a, b) in enumerate(zip(got, expected))
                               if a != b), min(len(got), len(expected)))
                    fail("program %d %s: .text differs from GNU as at byte "
                         "%d (%d bytes against %d)" % (n, level, at, len(got),
                                                        len(expected)))
    print("ok")


if __name__ == "__main__":
    main()
