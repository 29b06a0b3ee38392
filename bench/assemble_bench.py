#!/usr/bin/env python3
"""Times whole assemblies: vekt (flat binary, with and without -O2) side by
side with GNU as on the same instructions.

usage: assemble_bench.py [--vekt PATH] [--lines N,N,...] [--repeat R]

For each line count it writes one source in vekt's syntax and the same
instructions for `as --32` (.intel_syntax noprefix), then runs the commands
alternately R times each and reports the median wall time and the peak
resident memory (from /usr/bin/time), and the ratios vekt / as.  The mix:
labels, loads and stores with scaled-index addresses, arithmetic, a
backward conditional jump, a call, a forward jump to the next label, and
data lines.  Nothing here is a test: the figures depend on the machine.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

# (vekt line, GNU as line) for block n; {n} is the block number.
ROWS = [
    ("L{n}:", "L{n}:"),
    ("        mov eax, [ebx+ecx*4+{n}]", "        mov eax, [ebx+ecx*4+{n}]"),
    ("        add eax, {m}", "        add eax, {m}"),
    ("        mov [esi+{m}], edx", "        mov [esi+{m}], edx"),
    ("        xor edx, edx            ; clear", "        xor edx, edx            # clear"),
    ("        cmp ecx, {m}", "        cmp ecx, {m}"),
    ("        jnz L{n}", "        jnz L{n}"),
    ("        lea edi, [edi+{n}]", "        lea edi, [edi+{n}]"),
    ("        push eax", "        push eax"),
    ("        pop ebx", "        pop ebx"),
    ("        call L{n}", "        call L{n}"),
    ("        jmp L{next}", "        jmp L{next}"),
    ("        db 1, 2, 3, {b}", "        .byte 1, 2, 3, {b}"),
    ("        dd {n}, 0x{n}", "        .long {n}, 0x{n}"),
]


def write_sources(lines, vekt_path, as_path):
    with open(vekt_path, "w") as v, open(as_path, "w") as g:
        v.write("[bits 32]\n")
        g.write(".intel_syntax noprefix\n.code32\n")
        written, n = 1, 0
        while written < lines:
            for vrow, grow in ROWS:
                fields = dict(n=n, m=n % 120, b=n % 256, next=n + 1)
                v.write(vrow.format(**fields) + "\n")
                g.write(grow.format(**fields) + "\n")
                written += 1
            n += 1
        v.write(f"L{n}: ret\n")
        g.write(f"L{n}: ret\n")


def measure(argv):
    """Wall seconds and peak resident kilobytes of one run."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        proc = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", t.name,
                               *argv], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(argv)}\n{proc.stderr}")
        seconds, kilobytes = t.read().split()[-2:]
    return float(seconds), int(kilobytes)


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--vekt", default=os.path.join(here, "..", "build", "vekt"))
    parser.add_argument("--lines", default="10000,100000,1000000")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    for tool in ("as", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(f"{tool} not found")

    print(f"{'lines':>9} {'command':<14} {'time s':>8} {'peak MB':>8} "
          f"{'time/as':>8} {'mem/as':>7} {'us/line':>8}")
    with tempfile.TemporaryDirectory(prefix="vekt-bench-") as work:
        for lines in (int(x) for x in args.lines.split(",")):
            src, gsrc = os.path.join(work, "b.asm"), os.path.join(work, "b.s")
            write_sources(lines, src, gsrc)
            commands = {
                "vekt": [args.vekt, "-a", "-f", "bin", src, "-o", os.path.join(work, "b.bin")],
                "vekt -O2": [args.vekt, "-a", "-O2", "-f", "bin", src, "-o",
                             os.path.join(work, "b2.bin")],
                "as --32": ["as", "--32", gsrc, "-o", os.path.join(work, "b.o")],
            }
            results = {name: [] for name in commands}
            for _ in range(args.repeat):  # alternated, so load hits all alike
                for name, argv in commands.items():
                    results[name].append(measure(argv))
            base_t = statistics.median(t for t, _ in results["as --32"])
            base_m = max(m for _, m in results["as --32"])
            for name in commands:
                t = statistics.median(x for x, _ in results[name])
                m = max(y for _, y in results[name])
                print(f"{lines:>9} {name:<14} {t:>8.2f} {m / 1024:>8.1f} "
                      f"{t / base_t if base_t else 0:>8.2f} {m / base_m:>7.2f} "
                      f"{1e6 * t / lines:>8.3f}")


main()
