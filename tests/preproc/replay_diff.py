#!/usr/bin/env python3
"""Passes replaying the lines an earlier pass made, against the same run
preprocessing in every pass.

Runs vekt_replay_probe with the replay on and off on programs with macros,
%rep, %assign, context-local labels, include files, %line, messages of the
preprocessor (which every pass but the final one prints) and messages from
the final pass inside macro calls, in several formats and -O levels,
and on generated programs of the same kinds.  Output file, listing,
standard output, standard error and exit status must be identical, and the
probe's count of replayed lines shows that the replay took place where it
may, and not where a preprocessor expression reads a label or the location
or a listing is made.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

MACROS = """\
bits 32
section .text
%define COUNT 3
%macro store 2
        mov dword [%1], %2
%endmacro
%macro clampit 2
        cmp %1, %2
        jbe %%ok
        mov %1, %2
%%ok:
%endmacro
%macro frame 1
%push frame
%$top:
        push ebp
        mov ebp, esp
        sub esp, %1
        jmp %$top
%pop
%endmacro
%macro warnme 0
        mov al, 300
%endmacro
%macro outer 1
        clampit eax, %1
        warnme
%endmacro
%assign i 0
%rep COUNT
        store buf+i*4, i
%assign i i+1
%endrep
fn:
        frame 16
        outer 5
%include "inc.inc"
%line 100+1 other.asm
        outer 7
here:   nop
"""
TAIL = """\
section .bss
buf:    resd 8
"""
INCLUDE = ("inc.inc", """\
        outer 9
%macro inc_m 0
        warnme
%endmacro
        inc_m
""")
FAR_JUMP = """\
%macro skip 0
        jmp short %%over
        times 200 nop
%%over:
%endmacro
        skip
"""

# name, source, extra files, vekt arguments, whether the final pass replays
FIXTURES = [
    ("macros", MACROS + TAIL, [INCLUDE], ["-f", "elf"], True),
    ("macros -O2", MACROS + TAIL, [INCLUDE], ["-f", "elf", "-O2"], True),
    ("macros dwarf", MACROS + TAIL, [INCLUDE], ["-f", "elf", "-g"], True),
    ("macros obj", MACROS.replace("bits 32\nsection .text", "bits 16\nsegment code")
     + TAIL, [INCLUDE], ["-f", "obj"], True),
    ("final-pass error in a macro", MACROS + FAR_JUMP + TAIL, [INCLUDE],
     ["-f", "elf"], True),
    ("%if on a label", MACROS + "%if here - fn > 1\n db 1\n%endif\n" + TAIL,
     [INCLUDE], ["-f", "elf"], False),
    ("%if on the location", MACROS + "%if $ - $$ > 1\n db 2\n%endif\n" + TAIL,
     [INCLUDE], ["-f", "elf"], False),
    ("%assign from a label, -O2",
     MACROS + "there:  nop\n%assign n there-here\n db n\n" + TAIL, [INCLUDE],
     ["-f", "elf", "-O2"], False),
    ("preprocessor warning, -O2", MACROS + "%assign w 'abcde'\n" + TAIL, [INCLUDE],
     ["-f", "elf", "-O2"], True),
    ("listing", MACROS + TAIL, [INCLUDE], ["-f", "elf", "-l", "out.lst"], False),
    # Megabytes of lines: the recording goes through its temporary file.
    ("large", MACROS + "%rep 5000\n        store buf, 1\n        clampit eax, 3\n"
     "%endrep\n        outer 1\n" + TAIL, [INCLUDE], ["-f", "elf", "-g"], True),
]


def generated(rng):
    """A program of macro calls, repetitions, assignments and plain lines."""
    out = ["bits 32", "section .text", "%%define K %d" % rng.randint(1, 9),
           "%macro twice 1", "        add eax, %1", "        add eax, %1",
           "%endmacro",
           "%macro loop_to 2", "%push loop", "%$again:", "        dec %1",
           "        jnz %$again", "        mov %1, %2", "%pop", "%endmacro",
           "%macro nest 1", "        twice %1", "        loop_to ecx, K",
           "%endmacro"]
    labels = 0
    for _ in range(rng.randint(20, 120)):
        r = rng.random()
        if r < 0.2:
            out.append("        twice %d" % rng.randint(0, 300))
        elif r < 0.3:
            out.append("        nest K*%d" % rng.randint(1, 40))
        elif r < 0.4:
            n = rng.randint(0, 4)
            out += ["%%assign j %d" % n, "%%rep %d" % rng.randint(0, 3),
                    "        lea ebx, [ebx+j]", "%assign j j+1", "%endrep"]
        elif r < 0.5:
            out.append("l%d:" % labels)
            labels += 1
        elif r < 0.6 and labels:
            out.append("        jmp l%d" % rng.randrange(labels))
        elif r < 0.65:
            out.append("        mov al, %d" % rng.randint(200, 400))
        else:
            out.append(rng.choice(["        nop", "        mov eax, K",
                                   "        push ecx", "        db 'text', 0",
                                   "        dd l0" if labels else "        ret"]))
    return "\n".join(out) + "\n"


def run(probe, mode, argv, work):
    count_file = os.path.join(work, "replayed")
    proc = subprocess.run([probe, mode, count_file] + argv, cwd=work,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    files = {}
    for name in ("out.o", "out.lst"):
        path = os.path.join(work, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                files[name] = f.read()
            os.remove(path)
    with open(count_file) as f:
        replayed = int(f.read())
    return (proc.returncode, proc.stdout, proc.stderr, files), replayed


def check(probe, what, source, extra, argv, replays, failures):
    with tempfile.TemporaryDirectory(prefix="vekt-replay-") as work:
        with open(os.path.join(work, "main.asm"), "w") as f:
            f.write(source)
        for name, text in extra:
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        argv = argv + ["main.asm", "-o", "out.o"]
        on, replayed = run(probe, "on", argv, work)
        off, not_replayed = run(probe, "off", argv, work)
        if on != off:
            failures.append("%s: replayed and preprocessed runs differ (%s)" % (
                what, ", ".join(n for n, a, b in zip(
                    ("status", "stdout", "stderr", "files"), on, off) if a != b)))
        if not_replayed != 0:
            failures.append("%s: replayed %d lines with the replay off" % (what, not_replayed))
        if replays and replayed == 0:
            failures.append("%s: the final pass did not replay" % what)
        if not replays and replayed != 0:
            failures.append("%s: replayed %d lines though it must not" % (what, replayed))
        return replayed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    ap.add_argument("--programs", type=int, default=25)
    ap.add_argument("--seed", type=int, default=18)
    args = ap.parse_args()
    failures = []
    for what, source, extra, argv, replays in FIXTURES:
        check(args.probe, what, source, extra, argv, replays, failures)
    rng = random.Random(args.seed)
    lines = 0
    for k in range(args.programs):
        source = generated(rng)
        for argv in (["-f", "elf"], ["-f", "elf", "-O2", "-g"], ["-f", "bin"]):
            lines += check(args.probe, "program %d %s" % (k, " ".join(argv)), source,
                           [], argv, True, failures)
    print("%d fixtures, %d generated programs, %d lines replayed" % (
        len(FIXTURES), args.programs, lines))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
