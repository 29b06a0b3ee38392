#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, built from the golden cases, the
examples, the parser's line table and the tools' golden inputs.

usage: build_corpus.py OUTDIR   (creates OUTDIR/<target>/ for every target)
"""
import hashlib
import pathlib
import re
import shlex
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FORMATS = ["bin", "aout", "aoutb", "coff", "elf", "as86", "obj", "win32", "klx", "ieee"]


def put(outdir, target, data):
    d = outdir / target
    d.mkdir(parents=True, exist_ok=True)
    (d / hashlib.sha1(data).hexdigest()).write_bytes(data)


def golden_case(path):
    """(source with file blocks turned into "@@@ NAME" parts, args list)."""
    text = path.read_text(errors="replace")
    args = []
    files = []
    current = None
    for line in text.splitlines():
        m = re.match(r";; args: (.*)", line)
        if m:
            try:
                args = shlex.split(m.group(1))
            except ValueError:
                args = m.group(1).split()
        m = re.match(r";; file: (\S+)", line)
        if m:
            current = [m.group(1), []]
            files.append(current)
            continue
        if current is not None:
            if line.startswith(";;|"):
                body = line[3:]
                current[1].append(body[1:] if body.startswith(" ") else body)
                continue
            current = None
    parts = [text]
    for name, lines in files:
        parts.append("@@@ %s\n%s\n" % (name, "\n".join(lines)))
    return "\n".join(parts).encode(), args


# Cases that repeat a block a hundred thousand times or more take seconds
# each under the sanitizers and would stall a short run at its first input.
HEAVY = re.compile(rb"^\s*%rep\s+(0x[0-9a-fA-F]{5,}|[0-9]{6,})", re.M | re.I)


def option_byte(args):
    opts = 0
    if "-a" in args: opts |= 1
    if any(a.startswith("-O") and a not in ("-O0", "-O1") for a in args): opts |= 2 | 4
    if "-l" in args or any(a.startswith("-l") for a in args): opts |= 8
    if "-g" in args: opts |= 16
    if "-t" in args: opts |= 32
    if "-e" in args: opts |= 0x40
    elif "-M" in args: opts |= 0x80
    return opts


def main():
    outdir = pathlib.Path(sys.argv[1])
    sources = sorted((ROOT / "tests/golden/cases").rglob("*.asm")) + sorted((ROOT / "examples").glob("*.asm"))
    lines = set()
    for path in sources:
        data, args = golden_case(path)
        if HEAVY.search(data):
            continue
        fmt = 0
        if "-f" in args and args.index("-f") + 1 < len(args) and args[args.index("-f") + 1] in FORMATS:
            fmt = FORMATS.index(args[args.index("-f") + 1])
        put(outdir, "asm", bytes([fmt, option_byte(args)]) + data)
        put(outdir, "preproc", bytes([2 | (4 if "-t" in args else 0)]) + data)
        argtext = "\n".join(a.replace("{src}", "main.asm").replace("{out}", "out.bin").replace("{lst}", "out.lst")
                            for a in args if "/" not in a)
        put(outdir, "cmdline", b"\0" + argtext.encode() + b"\nmain.asm\n")
        for line in data.decode(errors="replace").splitlines():
            if line.strip() and not line.startswith(";;"):
                lines.add(line.encode())
    table = ROOT / "tests/parser/lines.txt"
    if table.exists():
        for line in table.read_text(errors="replace").splitlines():
            if line.strip():
                lines.add(line.split("\t")[0].encode())
    for i, line in enumerate(sorted(lines)):
        put(outdir, "line", bytes([i & 3]) + line)
        put(outdir, "eval", bytes([i & 63]) + line.split(b";")[0].strip())
    put(outdir, "cmdline", b"\1-f elf -o out.o\n-O3\nmain.asm\n")
    put(outdir, "cmdline", b"\0-@resp\n@@@ resp\n-o\nout.bin\n  main.asm  \n")
    put(outdir, "cmdline", b"\0@resp\n-w+orphan-labels\n@@@ resp\n!-f!elf\n-l x.lst main.asm\n")
    tools = ROOT / "tests/tools/golden"
    for c_file in sorted(tools.rglob("*")):
        if c_file.is_file() and c_file.suffix in (".c", ".h", ".cc"):
            data = c_file.read_bytes()
            put(outdir, "stubgen", data)
            put(outdir, "glossgen", b"\4" + data)
    for extra in ("stubgen", "glossgen"):
        for f in sorted((ROOT / "tests/tools").glob("*%s*.cpp" % extra)):
            put(outdir, extra, (b"\0" if extra == "glossgen" else b"") + f.read_bytes()[:20000])


if __name__ == "__main__":
    main()
