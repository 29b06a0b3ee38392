#!/usr/bin/env python3
"""Assembles a DOS program into OMF, links it with the test-side linker and
runs it in DOSBox; its output must equal the expected text.

usage: dos_run.py VEKT SOURCE EXPECTED_OUTPUT

Exit 0 on a match, 1 otherwise, 77 (skipped) when DOSBox is not installed.
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    vekt, source, expected = sys.argv[1], sys.argv[2], sys.argv[3]
    dosbox = shutil.which("dosbox")
    if not dosbox:
        print("dosbox not installed: skipped", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory(prefix="vekt-dos-") as work:
        shutil.copy(source, os.path.join(work, "prog.asm"))
        steps = [
            [os.path.abspath(vekt), "-f", "obj", "prog.asm"],
            [sys.executable, os.path.join(HERE, "omf_link.py"), "prog.obj",
             "PROG.EXE"],
        ]
        for argv in steps:
            proc = subprocess.run(argv, cwd=work, capture_output=True,
                                  text=True)
            if proc.returncode:
                print(f"{argv[0]} failed: {proc.stderr}", file=sys.stderr)
                return 1
        env = dict(os.environ, SDL_VIDEODRIVER="dummy",
                   SDL_AUDIODRIVER="dummy")
        try:
            subprocess.run([dosbox, "-c", f"mount c {work}", "-c", "c:",
                            "-c", "PROG.EXE > OUT.TXT", "-c", "exit"],
                           cwd=work, env=env, capture_output=True,
                           stdin=subprocess.DEVNULL, timeout=120)
        except subprocess.TimeoutExpired:
            print("DOSBox did not finish", file=sys.stderr)
            return 1
        out_path = os.path.join(work, "OUT.TXT")
        if not os.path.exists(out_path):
            print("the program wrote nothing", file=sys.stderr)
            return 1
        with open(out_path, "rb") as f:
            actual = f.read()
        want = expected.encode().decode("unicode_escape").encode("latin-1")
        if actual != want:
            print(f"output {actual!r}, expected {want!r}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
