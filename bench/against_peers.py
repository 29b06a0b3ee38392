#!/usr/bin/env python3
"""vekt against GNU as (and llvm-mc when installed) on the shared benchmark
programs, run alternately in one process so that machine load hits both.

usage: against_peers.py [--vekt PATH] [--gen-dir DIR] [--runs R]
                        [--sizes N,N,...] [--rows NAME,...] [--work DIR]

The programs come from the benchmark generators (gen.py, gen_data.py,
gen_jumps.py, gen_macro.py in --gen-dir, by default ../shared/bench beside
the repository).  Each row assembles one program with one vekt command
line and with `as --32`, R times each, alternating, and prints the ratio
vekt / as of the wall times (min, median, max over the runs, each run
paired with the as run next to it), the median times, vekt's passes (-Ov)
and both programs' peak resident memory.  Nothing here is a test: the
figures depend on the machine.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# name: (generator, generator options, vekt options); a row whose format
# makes its segments 16-bit unless told otherwise gets the program with its
# section lines declared 32-bit (see USE32_ROWS).
ROWS = {
    "elf": ("gen.py", [], ["-f", "elf"]),
    "elf-O2": ("gen.py", [], ["-f", "elf", "-O2"]),
    "elf-O3": ("gen.py", [], ["-f", "elf", "-O3"]),
    "coff": ("gen.py", [], ["-f", "coff"]),
    "aout": ("gen.py", [], ["-f", "aout"]),
    "obj": ("gen.py", [], ["-f", "obj"]),
    "ieee": ("gen.py", [], ["-f", "ieee"]),
    "macro": ("gen.py", ["--macros", "0.1"], ["-f", "elf"]),
    "data": ("gen_data.py", [], ["-f", "elf"]),
    "jumps-O2": ("gen_jumps.py", [], ["-f", "elf", "-O2"]),
}

# OMF segments are 16-bit unless declared use32, whatever BITS says, and a
# 16-bit segment holds at most 64 KB: the obj row assembles the same
# program with `use32` added to its section lines.  (IEEE sections take the
# BITS in force where they are declared, so gen.py's program needs nothing.)
USE32_ROWS = {"obj"}


def with_use32(prefix):
    """A copy of PREFIX.asm whose section lines declare 32-bit segments."""
    target = prefix + "-use32"
    if not os.path.exists(target + ".asm"):
        with open(prefix + ".asm") as src, open(target + ".asm.tmp", "w") as dst:
            for line in src:
                if line.startswith("section ") and "use32" not in line:
                    line = line.rstrip("\n") + " use32\n"
                dst.write(line)
        os.replace(target + ".asm.tmp", target + ".asm")
    return target


def measure(argv, work):
    """Wall time, peak resident memory (KiB) and standard output of a run."""
    out_path = os.path.join(work, "run.out")
    err_path = os.path.join(work, "run.err")
    mem_path = os.path.join(work, "run.mem")
    # The child's own peak: wait4's figure would include the fork of this
    # Python process for small programs.
    if os.path.exists("/usr/bin/time"):
        argv = ["/usr/bin/time", "-f", "%M", "-o", mem_path] + argv
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        with open(err_path, "rb") as f:
            sys.exit("failed (%d): %s\n%s" % (code, " ".join(argv),
                                               f.read(800).decode(errors="replace")))
    peak = usage.ru_maxrss
    if os.path.exists(mem_path):
        with open(mem_path) as f:
            peak = int(f.read().split()[-1])
    with open(out_path, "rb") as f:
        return wall, peak, f.read()


def generate(gen_dir, work, generator, options, lines, seed=1):
    prefix = os.path.join(work, "%s%s-%d" % (
        generator[:-3], "-".join(options).replace(".", ""), lines))
    if not os.path.exists(prefix + ".asm"):
        argv = [sys.executable, os.path.join(gen_dir, generator), "-n",
                str(lines), "-o", prefix, "-s", str(seed)] + options
        if generator == "gen.py":
            argv += ["-d", "all"]
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return prefix


def row(args, name, lines, work):
    generator, gen_options, vekt_options = ROWS[name]
    prefix = generate(args.gen_dir, work, generator, gen_options, lines)
    obj = os.path.join(work, "out.o")
    peers = {"as": ["as", "--32", "-o", obj, prefix + ".s"]}
    llvm_mc = shutil.which("llvm-mc-14") or shutil.which("llvm-mc")
    if llvm_mc and args.llvm_mc:
        peers["llvm-mc"] = [llvm_mc, "-triple=i386", "-filetype=obj",
                            "-o", obj, prefix + ".s"]
    vekt = [args.vekt] + vekt_options
    if any(o.startswith("-O") for o in vekt_options):
        vekt[-1] += "v"
    source = with_use32(prefix) if name in USE32_ROWS else prefix
    vekt += ["-o", obj, source + ".asm"]
    times = {k: [] for k in ["vekt"] + list(peers)}
    memory = {k: 0 for k in times}
    passes = "2"
    for _ in range(args.runs):
        for who, argv in [("vekt", vekt)] + list(peers.items()):
            wall, rss, out = measure(argv, work)
            times[who].append(wall)
            memory[who] = max(memory[who], rss)
            if who == "vekt" and b"passes" in out:
                passes = out.decode().split("required ")[1].split(" ")[0]
    ratios = sorted(v / a for v, a in zip(times["vekt"], times["as"]))
    text = ("%-9s %9d  %5.2f %5.2f %5.2f  %6.2f s %6.2f s  %-7s %4d MiB %4d MiB"
            % (name, lines, ratios[0], statistics.median(ratios), ratios[-1],
               statistics.median(times["vekt"]), statistics.median(times["as"]),
               passes, memory["vekt"] // 1024, memory["as"] // 1024))
    if "llvm-mc" in peers:
        text += "  llvm-mc %.2f s" % statistics.median(times["llvm-mc"])
    print(text, flush=True)


def startup(args, work, files=1000, lines=200):
    """Many small files, one process each, against as on the same files."""
    paths = [generate(args.gen_dir, work, "gen.py", ["-s", str(k)], lines,
                      seed=k)
             for k in range(files)]
    obj = os.path.join(work, "small.o")
    totals = {"vekt": [], "as": []}
    for _ in range(args.runs):
        for who in ("vekt", "as"):
            start = time.perf_counter()
            for p in paths:
                argv = ([args.vekt, "-f", "elf", "-o", obj, p + ".asm"]
                        if who == "vekt" else
                        ["as", "--32", "-o", obj, p + ".s"])
                subprocess.run(argv, check=True)
            totals[who].append(time.perf_counter() - start)
    ratios = sorted(v / a for v, a in zip(totals["vekt"], totals["as"]))
    print("%-9s %4dx%-4d  %5.2f %5.2f %5.2f  %6.2f s %6.2f s"
          % ("startup", files, lines, ratios[0], statistics.median(ratios),
             ratios[-1], statistics.median(totals["vekt"]),
             statistics.median(totals["as"])), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--vekt", default=os.path.join(ROOT, "build", "vekt"))
    ap.add_argument("--gen-dir",
                    default=os.path.join(ROOT, "..", "shared", "bench"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sizes", default="1000000")
    ap.add_argument("--rows", default=",".join(ROWS) + ",startup")
    ap.add_argument("--work", default="/tmp/vekt-bench")
    ap.add_argument("--no-llvm-mc", dest="llvm_mc", action="store_false")
    args = ap.parse_args()
    if not os.path.exists(os.path.join(args.gen_dir, "gen.py")):
        sys.exit("no gen.py in %s (use --gen-dir)" % args.gen_dir)
    os.makedirs(args.work, exist_ok=True)
    print("row       lines      ratio vekt/as       median times      passes  "
          "peak memory (vekt, as)")
    print("                     min   med   max     vekt     as")
    for name in args.rows.split(","):
        if name == "startup":
            startup(args, args.work)
            continue
        for lines in (int(n) for n in args.sizes.split(",")):
            row(args, name, lines, args.work)


if __name__ == "__main__":
    main()
