"""The Win32 chapter's program: linked by MinGW's ld against kernel32
into a console .exe that imports exactly the three functions it calls,
and run with wine when wine is installed."""

import os
import shutil
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import fail  # noqa: E402
from recipe import Run, expect  # noqa: E402

run = Run("formats/win32")
out = run.recipe("hello.asm", optional=("wine",))
headers = run.run(["i686-w64-mingw32-objdump", "-p", "hello.exe"]).decode()
if "DLL Name: KERNEL32.dll" not in headers and "DLL Name: kernel32.dll" not in headers:
    fail(f"hello.exe imports no kernel32:\n{headers[:3000]}")
for name in ("GetStdHandle", "WriteFile", "ExitProcess"):
    if name not in headers:
        fail(f"hello.exe does not import {name}")
if shutil.which("wine"):
    expect("wine hello.exe", out, b"Hello from a Win32 object!\r\n")
print("ok")
