"""A 16-bit DOS program in two as86 objects, linked by bin86's ld86 into a
.COM and run in DOSBox.  The objects call across each other and refer to
each other's data (.data and .bss, exported and local symbols); ld86 -0 -r
reads each object strictly first, and objdump86 shows the symbols and
relocations as the format defines them.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool, run_in_dosbox  # noqa: E402

MAIN = """\
        [extern print]
        [extern greeting]
        [global _main]
        [global count]
_main:  mov si, greeting
        call print
        mov si, second
        call print
        mov al, [count]
        add al, '0'
        mov dl, al
        mov ah, 2
        int 21h
        mov ax, 4C00h
        int 21h
        [section .data]
second: db "second line", 13, 10, 0
count:  db 0
"""

# print copies each character through a .bss buffer, so a .bss reference
# (written as a .data relocation past the end of .data) must land right.
LIB = """\
        [global print]
        [global greeting]
        [extern count]
print:  inc byte [count]
.next:  lodsb
        mov [scratch+3], al
        mov dl, [scratch+3]
        or dl, dl
        jz .done
        mov ah, 2
        int 21h
        jmp .next
.done:  ret
        [section .data]
greeting: db "hello from lib", 13, 10, 0
        [section .bss]
        resb 5
scratch: resb 16
"""

EXPECTED = b"hello from lib\r\nsecond line\r\n2"

def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(args)}: {done.stdout}{done.stderr}".strip())
    return done.stdout


def main():
    require_tool("ld86", "objdump86", "dosbox")
    with tempfile.TemporaryDirectory(prefix="vekt-as86-") as folder:
        for name, source in (("main", MAIN), ("lib", LIB)):
            with open(os.path.join(folder, name + ".asm"), "w") as f:
                f.write(source)
            # No -o: the module name comes from the input name.
            run([VEKT, "-f", "as86", name + ".asm"], folder)
            run(["ld86", "-0", "-r", "-o", name + ".r", name + ".o"], folder)

        dump = run(["objdump86", "main.o"], folder)
        for want in ("MODULE  'main'", "SYM 0    00000000 ...IU print",
                     "SYM 1    00000000 ...IU greeting",
                     "SYM 2    00000000 ..E.T _main",
                     "SYM 3    00000000 ....D second",
                     "SYM 4    0000000e ..E.D count",
                     "DW greeting", "DW print-PC", "DW SEG3+0x000e"):
            if want not in dump:
                fail(f"objdump86 main.o lacks {want!r}:\n{dump[:2000]}")
        dump = run(["objdump86", "lib.o"], folder)
        # scratch is .bss offset 5, after the 17 bytes of .data.
        for want in ("SYM 5    00000016 ....D scratch", "DW count",
                     "DW SEG3+0x0019"):
            if want not in dump:
                fail(f"objdump86 lib.o lacks {want!r}:\n{dump[:2000]}")

        run(["ld86", "-0", "-d", "-T0x100", "-o", "PROG.COM", "main.o",
             "lib.o"], folder)
        output = run_in_dosbox(folder)
        if output != EXPECTED:
            fail(f"printed {output!r}, expected {EXPECTED!r}")
    print("ok")


main()
