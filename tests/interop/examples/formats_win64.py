"""The Win64 chapter's program: C calls vekt functions by the Microsoft
x64 convention and one of them calls printf; MinGW-w64's gcc links it,
objdump decodes the hand-written unwind entry of that function, and the
program, run under wine when it is installed, prints what the chapter
shows."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import fail  # noqa: E402
from recipe import Run, commands, expect  # noqa: E402

# Debian's wine64 package has no wine on the PATH.
WINE64 = "/usr/lib/wine/wine64"
WINESERVER64 = "/usr/lib/wine/wineserver64"


def run_under_wine(folder, program):
    wine = shutil.which("wine") or (WINE64 if os.access(WINE64, os.X_OK) else None)
    if not wine:
        print(f"note: wine not found, {program} not run")
        return None
    with tempfile.TemporaryDirectory(prefix="vekt-wine-") as prefix:
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(WINEDEBUG="-all", WINEPREFIX=prefix)
        try:
            done = subprocess.run([wine, program], cwd=folder, env=env,
                                  stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=120)
        finally:
            # The prefix's server would linger after the run.
            if os.access(WINESERVER64, os.X_OK):
                subprocess.run([WINESERVER64, "-k"], env=env,
                               capture_output=True, timeout=30)
    if done.returncode:
        fail(f"{program} exited {done.returncode}: {done.stderr!r}")
    return done.stdout.replace(b"\r\n", b"\n")


run = Run("formats/win64")
recipe = [shlex.split(c) for c in commands(os.path.join(run.source, "average.asm"))]
if recipe[-1] != ["wine", "average.exe"]:
    fail("win64/average.asm: the recipe should end by running the program")
for argv in recipe[:-1]:
    run.run(argv)

symbols = run.run(["x86_64-w64-mingw32-nm", "average.exe"]).decode()
report = re.search(r"^([0-9a-f]+) T report$", symbols, re.M)
if not report:
    fail(f"average.exe has no function report:\n{symbols}")
# objdump -p decodes the function table: the entry that starts at report.
headers = run.run(["x86_64-w64-mingw32-objdump", "-p", "average.exe"]).decode()
entry = re.search(rf"\): {report.group(1)} - [0-9a-f]+\n((?:\t.*\n)+)", headers)
if not entry or "Prologue size: 0x04" not in entry.group(1) or \
        "alloc small area: rsp = rsp - 0x28" not in entry.group(1):
    fail(f"no unwind entry for report: {entry and entry.group(1)!r}")
print("ok unwind entry")

out = run_under_wine(run.dir, "average.exe")
if out is not None:
    expect("wine average.exe", out, b"average: 5\nempty: 0\ncalls: 2\n")
    print("ok run")
