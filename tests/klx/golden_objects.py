#!/usr/bin/env python3
"""Runs every golden case of one output format and checks the object each
one leaves behind with a reader of that format.

usage: golden_objects.py VEKT CHECKER CASES_DIR

The cases are run as the golden runner runs them (same command line and
environment); a case expected to succeed must leave an object, and every
object left must pass CHECKER.  Exit status 0 when all do, 1 otherwise.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "golden"))
import run_case  # noqa: E402


def check(vekt, checker, path):
    case = run_case.parse_case(path)
    with tempfile.TemporaryDirectory(prefix="vekt-objects-") as work:
        with open(path, "rb") as src, \
                open(os.path.join(work, run_case.SOURCE_NAME), "wb") as dst:
            dst.write(src.read())
        for name, body in case.files:
            with open(os.path.join(work, name), "w") as f:
                f.write("".join(line + "\n" for line in body))
        env = {k: v for k, v in os.environ.items() if k != "VEKTENV"}
        env.update(case.env)
        proc = subprocess.run([vekt] + run_case.command_line(case), cwd=work,
                              env=env, stdin=subprocess.DEVNULL,
                              capture_output=True,
                              timeout=run_case.TIMEOUT_SECONDS)
        output = os.path.join(work, run_case.OUTPUT_NAME)
        if not os.path.exists(output):
            if proc.returncode == 0 and not case.no_output:
                return [f"{path}: no object written"]
            return []
        result = subprocess.run([checker, output], capture_output=True,
                                text=True)
        if result.returncode != 0:
            return [f"{path}: {line.split(': ', 1)[-1]}"
                    for line in result.stderr.splitlines()] or \
                   [f"{path}: checker status {result.returncode}"]
        return []


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    vekt, checker = (os.path.abspath(p) for p in sys.argv[1:3])
    cases = sys.argv[3]
    paths = sorted(os.path.join(cases, name) for name in os.listdir(cases)
                   if name.endswith(".asm"))
    if not paths:
        print(f"no cases in {cases}", file=sys.stderr)
        return 1
    errors = []
    for path in paths:
        errors.extend(check(vekt, checker, path))
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
