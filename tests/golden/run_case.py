#!/usr/bin/env python3
"""Runs one golden case: an annotated assembly source (see README.md).

usage: run_case.py VEKT CASE_FILE

Exit status 0 when every expectation holds, 1 with one line per mismatch
("CASE_FILE:LINE: what differs") otherwise, 2 when the case file itself is
malformed.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

SOURCE_NAME = "case.asm"
OUTPUT_NAME = "out.bin"
LISTING_NAME = "out.lst"
BLOCK_KINDS = ("stdout", "stderr", "listing", "output-text", "output-hex")
TIMEOUT_SECONDS = 120


class CaseError(Exception):
    """The case file breaks the format."""


class Case:
    def __init__(self, path):
        self.path = path
        self.args = None
        self.exit = 0
        self.env = {}
        self.no_output = False
        self.blocks = {}  # kind -> (line number, [expected lines])
        self.files = []  # (name, [lines])
        self.bytes = []  # (line number, [byte values])
        self.diagnostics = []  # (line number, "severity: text")

    def fail_format(self, line_no, message):
        raise CaseError(f"{self.path}:{line_no}: bad case file: {message}")


# ";; key: value", ";; key:" or ";; no-output"; any other ";;" line is a
# comment.  A lower-case word followed by ':' must be a known key, so that a
# misspelt key is not mistaken for a comment.
HEADER = re.compile(r"^;;\s*([a-z][a-z-]*)(:\s?(.*))?\s*$")
KEYS = BLOCK_KINDS + ("file", "args", "exit", "env", "no-output")


def parse_case(path):
    case = Case(path)
    with open(path, "r", encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    i = 0
    while i < len(lines):
        line_no = i + 1
        line = lines[i].rstrip("\r")
        if line.startswith(";;|"):
            case.fail_format(line_no, "';;|' line outside a block")
        if line.startswith(";;"):
            m = HEADER.match(line)
            if not m or (m.group(2) is None and m.group(1) not in KEYS):
                i += 1  # a comment
                continue
            key, value = m.group(1), m.group(3)
            value = "" if value is None else value.strip()
            if key in BLOCK_KINDS or key == "file":
                if key != "file" and value:
                    case.fail_format(line_no, f"block '{key}:' takes no value")
                if key == "file" and not value:
                    case.fail_format(line_no, "'file:' needs a file name")
                body = []
                i += 1
                while i < len(lines) and lines[i].startswith(";;|"):
                    text = lines[i].rstrip("\r")[3:]
                    if text.startswith(" "):
                        text = text[1:]
                    body.append(text)
                    i += 1
                if key == "file":
                    case.files.append((value, body))
                else:
                    if key in case.blocks:
                        case.fail_format(line_no, f"second '{key}:' block")
                    case.blocks[key] = (line_no, body)
                continue
            if key == "args":
                case.args = value
            elif key == "exit":
                if not re.fullmatch(r"\d+", value):
                    case.fail_format(line_no, f"exit status {value!r}")
                case.exit = int(value)
            elif key == "env":
                name, sep, val = value.partition("=")
                if not sep or not name:
                    case.fail_format(line_no, "env needs NAME=VALUE")
                case.env[name] = val
            elif key == "no-output":
                case.no_output = True
            else:
                case.fail_format(line_no, f"unknown header '{key}'")
            i += 1
            continue
        parse_annotations(case, line_no, line)
        i += 1
    return case


def parse_annotations(case, line_no, line):
    """;= bytes and ;! diagnostics on a source line."""
    starts = [m.start() for m in re.finditer(r";[=!]", line)]
    for n, start in enumerate(starts):
        end = starts[n + 1] if n + 1 < len(starts) else len(line)
        kind, text = line[start + 1], line[start + 2:end].strip()
        if kind == "=":
            values = []
            for word in text.split():
                if not re.fullmatch(r"[0-9A-Fa-f]{2}", word):
                    case.fail_format(line_no, f"';=' byte {word!r}")
                values.append(int(word, 16))
            case.bytes.append((line_no, values))
        else:
            if not re.match(r"(warning|error|fatal|panic|note): ", text):
                case.fail_format(line_no, f"';!' needs 'warning: ' or "
                                 f"'error: ', got {text!r}")
            case.diagnostics.append((line_no, text))


def substitute(word):
    return (word.replace("{src}", SOURCE_NAME)
                .replace("{out}", OUTPUT_NAME)
                .replace("{lst}", LISTING_NAME))


def command_line(case):
    args = case.args or ""
    if "{src}" not in args:
        args = (args + " {src} -o {out}").strip()
    try:
        words = shlex.split(args)
    except ValueError as e:
        raise CaseError(f"{case.path}:1: bad case file: args: {e}")
    return [substitute(w) for w in words]


def compare_lines(errors, where, what, expected, actual):
    if expected == actual:
        return
    for n in range(max(len(expected), len(actual))):
        e = expected[n] if n < len(expected) else None
        a = actual[n] if n < len(actual) else None
        if e != a:
            if e is None:
                errors.append(f"{where}: {what} line {n + 1}: unexpected {a!r}")
            elif a is None:
                errors.append(f"{where}: {what} line {n + 1}: missing {e!r}")
            else:
                errors.append(f"{where}: {what} line {n + 1}: expected {e!r}, "
                              f"got {a!r}")
            return


def text_lines(data):
    text = data.decode("utf-8", errors="surrogateescape")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [l[:-1] if l.endswith("\r") else l for l in lines]


def check_diagnostics(case, errors, stderr_lines):
    remaining = list(stderr_lines)
    for line_no, text in case.diagnostics:
        wanted = f"{SOURCE_NAME}:{line_no}: {text}"
        if wanted in remaining:
            remaining.remove(wanted)
        else:
            errors.append(f"{case.path}:{line_no}: diagnostic not reported: "
                          f"{wanted!r}")
    if "stderr" not in case.blocks:
        for line in remaining:
            errors.append(f"{case.path}:{diagnostic_line(line)}: unexpected "
                          f"diagnostic: {line!r}")


def diagnostic_line(text):
    m = re.match(re.escape(SOURCE_NAME) + r":(\d+): ", text)
    return m.group(1) if m else 1


def check_bytes(case, errors, data):
    expected = []
    owners = []
    for line_no, values in case.bytes:
        expected.extend(values)
        owners.extend([line_no] * len(values))
    for n in range(min(len(expected), len(data))):
        if expected[n] != data[n]:
            errors.append(f"{case.path}:{owners[n]}: output byte {n:#x}: "
                          f"expected {expected[n]:02X}, got {data[n]:02X} "
                          f"(output {data.hex(' ').upper()})")
            return
    if len(data) < len(expected):
        errors.append(f"{case.path}:{owners[len(data)]}: output ends after "
                      f"{len(data)} bytes, expected {len(expected)}")
    elif len(data) > len(expected):
        where = owners[-1] if owners else 1
        errors.append(f"{case.path}:{where}: output has {len(data)} bytes, "
                      f"expected {len(expected)}; extra: "
                      f"{data[len(expected):][:32].hex(' ').upper()}")


def check_hex(case, errors, data):
    line_no, body = case.blocks["output-hex"]
    digits = "".join("".join(body).split())
    if len(digits) % 2:
        raise CaseError(f"{case.path}:{line_no}: bad case file: odd number "
                        "of hex digits")
    expected = [digits[n:n + 2] for n in range(0, len(digits), 2)]
    for word in expected:
        if word != ".." and not re.fullmatch(r"[0-9A-Fa-f]{2}", word):
            raise CaseError(f"{case.path}:{line_no}: bad case file: hex "
                            f"{word!r}")
    for n in range(min(len(expected), len(data))):
        if expected[n] != ".." and int(expected[n], 16) != data[n]:
            errors.append(f"{case.path}:{line_no}: output-hex byte {n:#x}: "
                          f"expected {expected[n].upper()}, got "
                          f"{data[n]:02X}")
            return
    if len(data) != len(expected):
        errors.append(f"{case.path}:{line_no}: output-hex: expected "
                      f"{len(expected)} bytes, got {len(data)}")


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def run(vekt, case):
    errors = []
    with tempfile.TemporaryDirectory(prefix="vekt-golden-") as work:
        with open(case.path, "rb") as src, \
                open(os.path.join(work, SOURCE_NAME), "wb") as dst:
            dst.write(src.read())
        for name, body in case.files:
            target = os.path.join(work, name)
            os.makedirs(os.path.dirname(target) or work, exist_ok=True)
            with open(target, "w", encoding="utf-8",
                      errors="surrogateescape") as f:
                f.write("".join(l + "\n" for l in body))
        env = {k: v for k, v in os.environ.items() if k != "VEKTENV"}
        # Sanitizer reports must not pass for an expected exit status 1.
        for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            env[var] = (env.get(var, "") + ":exitcode=99").lstrip(":")
        env.update(case.env)
        argv = [vekt] + command_line(case)
        try:
            proc = subprocess.run(argv, cwd=work, env=env,
                                  stdin=subprocess.DEVNULL,
                                  capture_output=True,
                                  timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            return [f"{case.path}:1: vekt did not finish within "
                    f"{TIMEOUT_SECONDS} s"]
        stderr_lines = text_lines(proc.stderr)
        if proc.returncode != case.exit:
            what = (f"killed by signal {-proc.returncode}"
                    if proc.returncode < 0 else f"status {proc.returncode}")
            errors.append(f"{case.path}:1: exit {what}, expected "
                          f"{case.exit}; stderr: {stderr_lines[:8]!r}")
        for kind in ("stdout", "stderr"):
            if kind in case.blocks:
                line_no, body = case.blocks[kind]
                actual = text_lines(proc.stdout if kind == "stdout"
                                    else proc.stderr)
                compare_lines(errors, f"{case.path}:{line_no}", kind, body,
                              actual)
        check_diagnostics(case, errors, stderr_lines)

        output_path = os.path.join(work, OUTPUT_NAME)
        output = read_file(output_path)
        if case.no_output and output is not None:
            errors.append(f"{case.path}:1: output file {OUTPUT_NAME} exists")
        needs_output = ("output-hex" in case.blocks or
                        "output-text" in case.blocks or case.bytes)
        if needs_output and output is None:
            errors.append(f"{case.path}:1: no output file {OUTPUT_NAME}")
        elif output is not None:
            if "output-hex" in case.blocks:
                check_hex(case, errors, output)
            elif case.bytes:
                check_bytes(case, errors, output)
            if "output-text" in case.blocks:
                line_no, body = case.blocks["output-text"]
                compare_lines(errors, f"{case.path}:{line_no}", "output",
                              body, text_lines(output))
        if "listing" in case.blocks:
            line_no, body = case.blocks["listing"]
            listing = read_file(os.path.join(work, LISTING_NAME))
            if listing is None:
                errors.append(f"{case.path}:{line_no}: no listing file "
                              f"{LISTING_NAME}")
            else:
                compare_lines(errors, f"{case.path}:{line_no}", "listing",
                              body, text_lines(listing))
    return errors


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    vekt, path = os.path.abspath(sys.argv[1]), sys.argv[2]
    try:
        case = parse_case(path)
        errors = run(vekt, case)
    except CaseError as e:
        print(e, file=sys.stderr)
        return 2
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
