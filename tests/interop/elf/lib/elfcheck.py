"""Helpers for the ELF interop scripts: assemble with vekt, read the object
with the GNU tools, link and run.

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
    import elfcheck
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402,F401


def run(args, cwd, what, stdin=None):
    """Runs a command; fails the test when it fails or writes to stderr."""
    proc = subprocess.run(args, cwd=cwd, capture_output=True, text=True,
                          input=stdin, timeout=120)
    if proc.returncode != 0 or proc.stderr:
        fail(f"{what}: {' '.join(args)} exited {proc.returncode}: "
             f"{proc.stderr.strip()}")
    return proc.stdout


def assemble(work, name, source, options=(), fmt="elf"):
    """Writes NAME.asm, assembles it to NAME.o with vekt -f FMT."""
    src = os.path.join(work, name + ".asm")
    with open(src, "w") as f:
        f.write(source)
    obj = os.path.join(work, name + ".o")
    run([VEKT, "-f", fmt, *options, name + ".asm", "-o", name + ".o"], work,
        f"vekt {name}")
    return obj


def read_object(work, obj):
    """readelf -a -W --lint and objdump -dr: both must read the object
    without a single warning.  Returns (readelf text, objdump text).
    The one lint remark allowed is about an empty .note.GNU-stack, which
    is empty by design (its presence marks the stack non-executable)."""
    proc = subprocess.run(["readelf", "-a", "-W", "--lint", obj], cwd=work,
                          capture_output=True, text=True, timeout=120)
    noise = "Section '.note.GNU-stack': has a size of zero"
    stderr = "\n".join(line for line in proc.stderr.splitlines()
                       if noise not in line)
    if proc.returncode != 0 or stderr:
        fail(f"readelf: readelf -a -W --lint {obj} exited "
             f"{proc.returncode}: {stderr.strip()}")
    readelf = proc.stdout
    objdump = run(["objdump", "-dr", obj], work, "objdump")
    for tool, text in (("readelf", readelf), ("objdump", objdump)):
        for line in text.splitlines():
            if re.search(r"\bwarning\b", line, re.IGNORECASE):
                fail(f"{tool} warns about {os.path.basename(obj)}: {line}")
    return readelf, objdump


def expect_lines(text, patterns, what):
    """Every regular expression must match some line of text."""
    lines = text.splitlines()
    for pattern in patterns:
        if not any(re.search(pattern, line) for line in lines):
            fail(f"{what}: no line matches {pattern!r}\n{text}")


def run_program(work, args, expected_stdout, what, expected_status=0):
    proc = subprocess.run(args, cwd=work, capture_output=True, text=True,
                          timeout=60,
                          env=dict(os.environ, LD_LIBRARY_PATH=work))
    if proc.returncode != expected_status:
        fail(f"{what}: exit status {proc.returncode}, expected "
             f"{expected_status}; stderr: {proc.stderr.strip()}")
    if proc.stdout != expected_stdout:
        fail(f"{what}: printed {proc.stdout!r}, expected {expected_stdout!r}")


def can_link_32bit_c(work):
    """gcc -m32 needs the 32-bit C library (gcc-multilib)."""
    probe = os.path.join(work, "probe.c")
    with open(probe, "w") as f:
        f.write("int main(void) { return 0; }\n")
    proc = subprocess.run(["gcc", "-m32", probe, "-o",
                           os.path.join(work, "probe")],
                          capture_output=True, text=True)
    return proc.returncode == 0


def line_of(source, text):
    """The number of the source line whose stripped text is text."""
    for number, line in enumerate(source.splitlines(), 1):
        if line.strip() == text:
            return number
    raise AssertionError(text)


def gdb(work, program, commands):
    """gdb in batch mode on program; a system that refuses ptrace skips."""
    script = os.path.join(work, "commands.gdb")
    with open(script, "w") as f:
        f.write("\n".join(commands) + "\n")
    proc = subprocess.run(["gdb", "-nx", "-batch", "-x", script, program],
                          cwd=work, capture_output=True, text=True,
                          timeout=60)
    text = proc.stdout + proc.stderr
    if re.search(r"ptrace|Operation not permitted", text):
        print("SKIP: gdb cannot run programs here (ptrace refused)")
        sys.exit(77)
    return text


def check_dwarf_readers(work, files):
    """readelf --debug-dump and llvm-dwarfdump --verify read every file
    without a complaint."""
    for f in files:
        proc = subprocess.run(["readelf", "--debug-dump", "-W", f], cwd=work,
                              capture_output=True, text=True)
        if proc.returncode or proc.stderr or re.search(
                r"warning|error", proc.stdout, re.IGNORECASE):
            fail(f"readelf --debug-dump {f}: {proc.stderr}{proc.stdout}")
        verify = subprocess.run(["llvm-dwarfdump-14", "--verify", f],
                                cwd=work, capture_output=True, text=True)
        if verify.returncode or "No errors." not in verify.stdout:
            fail(f"llvm-dwarfdump --verify {f}:\n{verify.stdout}"
                 f"{verify.stderr}")

