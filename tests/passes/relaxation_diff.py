#!/usr/bin/env python3
"""The jump relaxation against the optimisation passes it replaces.

Runs vekt and vekt_reference (the same assembler repeating passes over the
source until labels settle) on generated programs with jumps of random
distances, in 16 and 32 bits, at every optimisation level, and on every
golden case.  Where the reference settles, output file, listing, standard
error and exit status must be identical, unless the reference stopped on a
larger consistent sizing (jumps left near that fit short), when only the
messages must be; where it ends in a phase error, vekt must settle or,
for a program it leaves to the passes over the source, fail alike.  The pass count that -Ov prints may only go down.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "golden"))
import run_case  # noqa: E402

PASSES = re.compile(rb"info:: assembly required 1\+(\d+)\+1 passes\n?")
PHASE = b"phase error detected at end of assembly."
# -O1 allows three passes, -O2 twelve, -O5 seven; without -O there is no
# relaxation to compare.
LEVELS = ["-O1v", "-O2v", "-O5v"]


def filler(rng, bits):
    reg = "eax" if bits == 32 else "ax"
    return rng.choice([
        "nop",
        "times %d nop" % rng.randint(2, 60),
        "times %d db 0" % rng.randint(60, 200),
        "mov %s, 1234" % reg,
        "add %s, 5" % reg,
        "db 'text', 0",
        "push %s" % reg,
        "align %d" % rng.choice([2, 4, 16]),
    ])


def jump(rng, labels, here):
    target = rng.choice(labels)
    # Mostly near the jump, so that short and near both occur.
    if rng.random() < 0.8:
        near = [l for l in labels if abs(l[1] - here) < 6]
        if near:
            target = rng.choice(near)
    name = target[0]
    forms = ["jmp %s", "jz %s", "jnc %s", "jmp %s", "jl %s", "ds jnz %s",
             "jmp %s+2", "jz %s-1"]
    text = rng.choice(forms) % name
    if rng.random() < 0.03:
        text = "jmp near %s" % name
    if rng.random() < 0.03:
        text = "jnz $+%d" % rng.randint(0, 140)
    return text


# Lines whose size follows label values in ways jumps do not: the
# relaxation must leave such programs to the passes over the source.
def awkward(rng, bits, labels):
    a, b = rng.sample(labels, 2)
    reg = "eax" if bits == 32 else "ax"
    return rng.choice([
        "times (L%d - $) & 3 nop" % rng.randrange(len(labels)),
        "%%if L%d - L%d > 300\nnop\n%%endif" % (b[1], a[1]),
        "add %s, %s - %s" % (reg, b[0], a[0]),
        "DIST%d equ %s - %s" % (rng.randint(0, 10 ** 6), b[0], a[0]),
        "mov %s, [%s + %s - %s]" % (reg, "ebx" if bits == 32 else "bx",
                                    b[0], a[0]),
    ])


def program(rng, count=None):
    bits = rng.choice([16, 32])
    out = ["bits %d" % bits]
    if bits == 16 and rng.random() < 0.3:
        out.append("cpu 8086")
    # Now and then a long one, where passes over the source keep moving
    # labels until their limit.
    if count is None:
        count = rng.randint(300, 700) if rng.random() < 0.1 else rng.randint(8, 70)
    labels = [("L%d" % i, i) for i in range(count)]
    tricky = rng.random() < 0.25
    data = rng.random() < 0.3
    for i in range(count):
        out.append("L%d:" % i)
        if data and rng.random() < 0.05:
            out.append("section .data")
            out.append("dd L%d" % rng.randrange(count))
            out.append("jmp L%d" % rng.randrange(count))
            out.append("section .text")
        for _ in range(rng.randint(0, 5)):
            r = rng.random()
            if r < 0.45:
                out.append(jump(rng, labels, i))
            elif tricky and r < 0.5:
                out.append(awkward(rng, bits, labels))
            else:
                out.append(filler(rng, bits))
    return "\n".join(out) + "\n"


def run(binary, argv, work):
    env = {k: v for k, v in os.environ.items() if k != "VEKTENV"}
    proc = subprocess.run([binary] + argv, cwd=work, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60)
    files = {}
    for name in (run_case.OUTPUT_NAME, run_case.LISTING_NAME):
        path = os.path.join(work, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                files[name] = f.read()
            os.remove(path)
    m = PASSES.search(proc.stdout)
    passes = int(m.group(1)) if m else None
    stdout = PASSES.sub(b"", proc.stdout)
    return (proc.returncode, stdout, proc.stderr, files), passes


def smaller_fixpoint(new, ref):
    out = run_case.OUTPUT_NAME
    return (new[:3] == ref[:3] and out in new[3] and out in ref[3] and
            len(new[3][out]) < len(ref[3][out]))


class Tally:
    def __init__(self):
        self.runs = self.settled_both = self.rescued = 0
        self.fewer = self.unsettled = 0
        self.smaller = []
        self.failures = []


def compare(tally, what, new, ref, new_passes, ref_passes):
    tally.runs += 1
    if PHASE in ref[2]:
        if PHASE not in new[2]:
            tally.rescued += 1
        elif new != ref:
            # Left to the passes over the source: they must run alike.
            tally.failures.append("%s: both fail, differently" % what)
        else:
            tally.unsettled += 1
        return
    tally.settled_both += 1
    if new != ref and smaller_fixpoint(new, ref):
        # Both are consistent sizings; the passes over the source can stop
        # on one with jumps near that could be short, never the other way.
        tally.smaller.append(what)
    elif new != ref:
        parts = [n for n, a, b in zip(("status", "stdout", "stderr", "files"),
                                      new, ref) if a != b]
        tally.failures.append("%s: differs in %s" % (what, ", ".join(parts)))
    if new_passes is not None and ref_passes is not None:
        if new_passes > ref_passes:
            tally.failures.append("%s: %d passes, reference %d" %
                                  (what, new_passes, ref_passes))
        elif new_passes < ref_passes:
            tally.fewer += 1


def generated(args, tally, work):
    rng = random.Random(args.seed)
    jumps = 0
    src = os.path.join(work, run_case.SOURCE_NAME)
    for n in range(args.programs):
        # The first ones long enough that the reference runs out of passes.
        text = program(rng, 4000 if n == 0 else None)
        jumps += len(re.findall(r"^(?:ds )?j", text, re.M))
        with open(src, "w") as f:
            f.write(text)
        for level in LEVELS:
            argv = [level, "-f", "bin", run_case.SOURCE_NAME, "-o",
                    run_case.OUTPUT_NAME, "-l", run_case.LISTING_NAME]
            new, new_passes = run(args.vekt, argv, work)
            ref, ref_passes = run(args.reference, argv, work)
            what = "program %d %s" % (n, level)
            before = len(tally.failures)
            compare(tally, what, new, ref, new_passes, ref_passes)
            if len(tally.failures) > before:
                keep = os.path.join(work, "..", "failed-%d.asm" % n)
                with open(keep, "w") as f:
                    f.write(text)
                tally.failures[-1] += " (source kept in %s)" % keep
    return jumps


# Cases that only cost time here: a million expanded lines of one
# instruction are about the preprocessor's limits, not about sizing.
SLOW_CASES = {"preproc/rep_million.asm"}


def golden(args, tally):
    cases = []
    for root, _, names in os.walk(args.golden):
        cases += [os.path.join(root, n) for n in names if n.endswith(".asm")]
    shard, shards = args.shard
    for k, path in enumerate(sorted(cases)):
        if k % shards != shard or os.path.relpath(path, args.golden) in SLOW_CASES:
            continue
        case = run_case.parse_case(path)
        base = run_case.command_line(case)
        # Without -O the relaxation takes no part.
        variants = ([base] if any(w.startswith("-O") for w in base)
                    else [["-O2v"] + base])
        for argv in variants:
            with tempfile.TemporaryDirectory(prefix="vekt-relax-") as work:
                with open(path, "rb") as s, \
                        open(os.path.join(work, run_case.SOURCE_NAME), "wb") as d:
                    d.write(s.read())
                for name, body in case.files:
                    target = os.path.join(work, name)
                    os.makedirs(os.path.dirname(target) or work, exist_ok=True)
                    with open(target, "w") as f:
                        f.write("".join(l + "\n" for l in body))
                # Time stamps in some formats: a difference must repeat.
                for _ in range(2):
                    new, new_passes = run(args.vekt, argv, work)
                    ref, ref_passes = run(args.reference, argv, work)
                    if new == ref:
                        break
                compare(tally, "%s %s" % (path, " ".join(argv)), new, ref,
                        new_passes, ref_passes)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vekt", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--golden")
    ap.add_argument("--programs", type=int, default=70)
    ap.add_argument("--seed", type=int, default=18)
    ap.add_argument("--shard", default="0/1",
                    type=lambda t: tuple(int(x) for x in t.split("/")),
                    help="I/N: only every N-th golden case, from the I-th")
    args = ap.parse_args()
    tally = Tally()
    with tempfile.TemporaryDirectory(prefix="vekt-relax-") as top:
        work = os.path.join(top, "work")
        os.mkdir(work)
        jumps = generated(args, tally, work) if args.programs else 0
        if args.golden:
            golden(args, tally)
        print("%d programs (%d jumps, %.0f per program), %d runs: %d settled "
              "by both, %d settled only by the relaxation, %d by neither, %d in fewer "
              "passes" % (args.programs, jumps, jumps / max(args.programs, 1),
                          tally.runs, tally.settled_both, tally.rescued,
                          tally.unsettled, tally.fewer))
        for what in tally.smaller:
            print("settled smaller than the reference:", what)
        for f in tally.failures[:40]:
            print("FAIL", f)
        if tally.failures:
            for name in os.listdir(top):
                if name.startswith("failed-"):
                    with open(os.path.join(top, name)) as f:
                        print("----", name)
                        print(f.read()[:3000])
                    break
    return 1 if tally.failures else 0


if __name__ == "__main__":
    sys.exit(main())
