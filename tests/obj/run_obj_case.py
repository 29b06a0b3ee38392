#!/usr/bin/env python3
"""Runs one OMF golden case: an annotated source as described in
tests/golden/README.md, assembled into case.obj, with the object checked
through the test-side reader.

usage: run_obj_case.py VEKT OBJ_DUMP CASE_FILE

Besides the shared headers and blocks a case may hold:
  ;; dump:            block: the exact lines of `obj_dump` on the object
  ;; dump-args: ...   options for obj_dump (e.g. --no-data)
  ;; object: NAME     the object file to read (default case.obj)
Without {src} in `args`, " {src}" is appended (no -o: the object gets the
name the format derives, and the module header the source's name).
"""

import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "golden"))
import run_case  # noqa: E402  (the shared case format and its checks)

OBJECT_NAME = "case.obj"


def split_case(path):
    """Takes out this runner's own headers and the dump block, leaving a
    file of the same lines for the shared parser."""
    with open(path, "r", encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    own = {"dump-args": "", "object": OBJECT_NAME, "dump": None}
    kept = []
    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\r")
        m = run_case.HEADER.match(line)
        key = m.group(1) if m and m.group(2) is not None else None
        if key in ("dump-args", "object"):
            own[key] = (m.group(3) or "").strip()
            kept.append(";")
            i += 1
            continue
        if key == "dump":
            own["dump_line"] = i + 1
            body = []
            kept.append(";")
            i += 1
            while i < len(lines) and lines[i].startswith(";;|"):
                text = lines[i].rstrip("\r")[3:]
                body.append(text[1:] if text.startswith(" ") else text)
                kept.append(";")
                i += 1
            own["dump"] = body
            continue
        kept.append(lines[i])
        i += 1
    return own, "\n".join(kept)


def run(vekt, obj_dump, path):
    own, text = split_case(path)
    with tempfile.TemporaryDirectory(prefix="vekt-obj-") as work:
        stripped = os.path.join(work, "case.stripped")
        with open(stripped, "w", encoding="utf-8",
                  errors="surrogateescape") as f:
            f.write(text)
        case = run_case.parse_case(stripped)
        case.path = path
        errors = []
        with open(path, "rb") as src, \
                open(os.path.join(work, run_case.SOURCE_NAME), "wb") as dst:
            dst.write(src.read())
        for name, body in case.files:
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write("".join(l + "\n" for l in body))
        args = case.args or ""
        if "{src}" not in args:
            args = (args + " {src}").strip()
        argv = [vekt] + [run_case.substitute(w) for w in shlex.split(args)]
        env = {k: v for k, v in os.environ.items() if k != "VEKTENV"}
        for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            env[var] = (env.get(var, "") + ":exitcode=99").lstrip(":")
        env.update(case.env)
        try:
            proc = subprocess.run(argv, cwd=work, env=env,
                                  stdin=subprocess.DEVNULL,
                                  capture_output=True,
                                  timeout=run_case.TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            return [f"{path}:1: vekt did not finish in time"]
        stderr_lines = run_case.text_lines(proc.stderr)
        if proc.returncode != case.exit:
            errors.append(f"{path}:1: exit status {proc.returncode}, expected "
                          f"{case.exit}; stderr: {stderr_lines[:8]!r}")
        for kind in ("stdout", "stderr"):
            if kind in case.blocks:
                line_no, body = case.blocks[kind]
                actual = run_case.text_lines(proc.stdout if kind == "stdout"
                                             else proc.stderr)
                run_case.compare_lines(errors, f"{path}:{line_no}", kind,
                                       body, actual)
        run_case.check_diagnostics(case, errors, stderr_lines)

        obj = os.path.join(work, own["object"])
        if case.no_output and os.path.exists(obj):
            errors.append(f"{path}:1: object {own['object']} exists")
        if own["dump"] is not None:
            if not os.path.exists(obj):
                errors.append(f"{path}:1: no object {own['object']}")
            else:
                dump = subprocess.run(
                    [obj_dump] + shlex.split(own["dump-args"]) + [obj],
                    capture_output=True)
                if dump.returncode != 0:
                    errors.append(f"{path}:{own['dump_line']}: reader: "
                                  f"{dump.stderr.decode().strip()}")
                run_case.compare_lines(errors, f"{path}:{own['dump_line']}",
                                       "dump", own["dump"],
                                       run_case.text_lines(dump.stdout))
        return errors


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[4], file=sys.stderr)
        return 2
    vekt, obj_dump = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    try:
        errors = run(vekt, obj_dump, sys.argv[3])
    except run_case.CaseError as e:
        print(e, file=sys.stderr)
        return 2
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
