"""Runs small .COM programs built by vekt in DOSBox and checks what they
print and the exit code they return.

DOSBox runs headless (dummy SDL drivers, no sound) with a private
configuration whose autoexec mounts a temporary folder as C:, runs the
program with its output redirected to a file, records the errorlevel in a
second file and exits.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402
from interop_lib import run_in_dosbox as dosbox_output  # noqa: E402

HELLO = """\
        [org 0x100]
        mov dx, message
        mov ah, 9
        int 21h
        mov ax, 4C00h
        int 21h
message db "Hello, world!", 13, 10, "$"
"""

# Digits 0-9: a backward loop across more than 128 bytes (near form), a
# forward conditional exit, and a forward jump over code that must not run.
LOOP = """\
        [org 0x100]
        mov cx, 10
        mov dl, '0'
again:  mov ah, 2
        int 21h
        inc dl
        times 150 nop
        dec cx
        jz done
        jmp again
done:   jmp skip
        mov dl, 'X'
        mov ah, 2
        int 21h
skip:   mov dl, 13
        int 21h
        mov dl, 10
        int 21h
        mov ax, 4C00h
        int 21h
"""

# A subroutine copies a text from .data into a .bss buffer (past the end of
# the file) and the caller prints the copy.
CALL = """\
        [org 0x100]
        cld
        mov si, text
        mov di, buffer
        call copy
        mov dx, buffer
        mov ah, 9
        int 21h
        mov ax, 4C00h
        int 21h
copy:   lodsb
        stosb
        cmp al, '$'
        jne copy
        ret
        [section .data]
text    db "copied through .bss", 13, 10, "$"
        [section .bss]
buffer  resb 64
"""

EXIT = """\
        [org 0x100]
        mov ax, 4C2Ah
        int 21h
"""

# The same call/ret program in the preprocessed forms of the directives.
CALL_MACROS = CALL.replace("[org 0x100]", "org 100h") \
    .replace("[section .data]", "section .data") \
    .replace("[section .bss]", "section .bss")


def example(name):
    with open(os.path.join(os.environ["VEKT_SOURCE_DIR"], "examples", name)) as f:
        return f.read()


CASES = [
    # name, source, vekt options, expected output, expected exit code
    ("hello", HELLO, ["-a"], b"Hello, world!\r\n", 0),
    ("loop", LOOP, ["-a"], b"0123456789\r\n", 0),
    ("loop-o2", LOOP, ["-a", "-O2"], b"0123456789\r\n", 0),
    ("call", CALL, ["-a"], b"copied through .bss\r\n", 0),
    ("call-o3", CALL, ["-a", "-O3"], b"copied through .bss\r\n", 0),
    ("exit", EXIT, ["-a"], b"", 42),
    ("call-macros", CALL_MACROS, [], b"copied through .bss\r\n", 0),
    ("examples/hello.asm", example("hello.asm"), [], b"Hello, world!\r\n", 0),
    ("examples/count.asm", example("count.asm"), ["-a"],
     b"3... 2... 1... liftoff!\r\n", 0),
]

def run_batch():
    """RUN.BAT: the program, then its errorlevel written as a number."""
    lines = ["@ECHO OFF", "PROG.COM > OUT.TXT"]
    lines += [f"IF ERRORLEVEL {k} GOTO E{k}" for k in range(255, 0, -1)]
    lines += ["ECHO 0> RC.TXT", "GOTO END"]
    for k in range(255, 0, -1):
        lines += [f":E{k}", f"ECHO {k}> RC.TXT", "GOTO END"]
    lines.append(":END")
    return "\r\n".join(lines) + "\r\n"


def run_in_dosbox(folder):
    with open(os.path.join(folder, "RUN.BAT"), "w", newline="") as f:
        f.write(run_batch())
    output = dosbox_output(folder, "call RUN.BAT")
    try:
        with open(os.path.join(folder, "RC.TXT"), "rb") as f:
            code = int(f.read().strip())
    except (OSError, ValueError) as e:
        fail(f"DOSBox left no result: {e}")
    return output, code


def main():
    require_tool("dosbox")
    for name, source, options, want_output, want_code in CASES:
        with tempfile.TemporaryDirectory(prefix="vekt-dos-") as folder:
            src = os.path.join(folder, "prog.asm")
            with open(src, "w") as f:
                f.write(source)
            build = subprocess.run(
                [VEKT, *options, src, "-o",
                 os.path.join(folder, "PROG.COM")],
                capture_output=True, text=True)
            if build.returncode != 0:
                fail(f"{name}: vekt failed: {build.stderr.strip()}")
            output, code = run_in_dosbox(folder)
            if output != want_output:
                fail(f"{name}: printed {output!r}, expected {want_output!r}")
            if code != want_code:
                fail(f"{name}: exit code {code}, expected {want_code}")
            print(f"ok {name}")


main()
