"""-MD, -MF, -MT, -MQ and -MP write what gcc writes for the same set of
files: the same include names in a C file and in an assembly source of the
same name, each in its own folder, compiled and assembled with the same
options.  Names with a blank, `$' and `#' and long lists check the quoting
and the line breaking."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool

require_tool("gcc")

HEADERS = [f"header_number_{i}.inc" for i in range(1, 9)] + [
    "sp ace.inc", "dol$lar.inc", "ha#sh.inc", "back\\ slash.inc", "tail\\.inc",
    "sub/deeper/nested_header_name.inc"]


def make_tree(root, directive, source_name):
    os.makedirs(os.path.join(root, "sub", "deeper"))
    with open(os.path.join(root, source_name), "w") as f:
        for h in HEADERS:
            f.write(f'{directive} "{h}"\n')
        f.write(f'{directive} "header_number_1.inc"\n')  # listed once
    for h in HEADERS:
        open(os.path.join(root, h), "w").close()


def run(cwd, argv):
    p = subprocess.run(argv, cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0:
        fail(f"{argv}: status {p.returncode}: {p.stderr}")
    return p.stdout


def read(path):
    with open(path) as f:
        return f.read()


with tempfile.TemporaryDirectory() as tmp:
    asm_dir = os.path.join(tmp, "asm")
    c_dir = os.path.join(tmp, "c")
    make_tree(asm_dir, "%include", "prog.src")
    make_tree(c_dir, "#include", "prog.src")
    gcc = ["gcc", "-x", "c", "-nostdinc"]

    # -MD beside the object, with -MP.
    run(asm_dir, [VEKT, "-f", "elf", "-MD", "-MP", "prog.src", "-o", "prog.o"])
    run(c_dir, gcc + ["-c", "-MD", "-MP", "prog.src", "-o", "prog.o"])
    if not os.path.exists(os.path.join(asm_dir, "prog.o")):
        fail("-MD wrote no object")
    if read(os.path.join(asm_dir, "prog.d")) != read(os.path.join(c_dir, "prog.d")):
        fail("-MD -MP: prog.d differs from gcc's:\n" + read(os.path.join(asm_dir, "prog.d")))

    # Each target option alone, and -MF naming the file, in dependency mode.
    cases = [
        ["-MT", "a$b out.o"],
        ["-MQ", "a$b out.o"],
        ["-MQ", "x" * 80],
        ["-MT", "first", "-MT", "second"],
    ]
    for extra in cases:
        mine = run(asm_dir, [VEKT, "-M", *extra, "prog.src"])
        theirs = run(c_dir, gcc + ["-M", *extra, "prog.src"])
        if mine != theirs:
            fail(f"-M {extra}: got\n{mine}\ngcc wrote\n{theirs}")
    run(asm_dir, [VEKT, "-M", "-MF", "deps.txt", "-MQ", "t#1", "prog.src"])
    run(c_dir, gcc + ["-M", "-MF", "deps.txt", "-MQ", "t#1", "prog.src"])
    if read(os.path.join(asm_dir, "deps.txt")) != read(os.path.join(c_dir, "deps.txt")):
        fail("-M -MF: deps.txt differs from gcc's")

    # A failed run writes neither the object nor the rules; a dependency
    # file that would be the source itself is refused before anything.
    with open(os.path.join(asm_dir, "bad.asm"), "w") as f:
        f.write('%include "header_number_1.inc"\n  mvo eax, ebx\n')
    p = subprocess.run([VEKT, "-MD", "bad.asm", "-o", "bad.o"], cwd=asm_dir,
                       capture_output=True, text=True)
    if p.returncode != 1:
        fail(f"failed run: status {p.returncode}")
    for left in ("bad.o", "bad.d"):
        if os.path.exists(os.path.join(asm_dir, left)):
            fail(f"failed run left {left} behind")
    with open(os.path.join(asm_dir, "self.d"), "w") as f:
        f.write("nop\n")
    p = subprocess.run([VEKT, "-MD", "self.d", "-o", "self.o"], cwd=asm_dir,
                       capture_output=True, text=True)
    if p.returncode != 1 or "would overwrite the input file" not in p.stderr:
        fail(f"-MD onto the source: status {p.returncode}: {p.stderr}")
    if read(os.path.join(asm_dir, "self.d")) != "nop\n":
        fail("-MD onto the source changed the source")

    # Rules that cannot be written fail the run and take the object along.
    os.mkdir(os.path.join(asm_dir, "ro"))
    p = subprocess.run([VEKT, "-f", "elf", "-MD", "-MF", "no/such/dir/prog.d", "prog.src",
                        "-o", "ro/prog.o"], cwd=asm_dir, capture_output=True, text=True)
    if p.returncode != 1 or "unable to open dependency file `no/such/dir/prog.d'" not in p.stderr:
        fail(f"unwritable rules: status {p.returncode}: {p.stderr}")
    if os.path.exists(os.path.join(asm_dir, "ro", "prog.o")):
        fail("unwritable rules left the object behind")

print("all passed")
