"""Linux a.out objects read and linked by the generic a.out-i386 back end of
Debian's binutils-djgpp.

objdump -x -d -r must show the symbols with their a.out types and values
(.data and .bss values counted from the end of .text and .data), the
pc-relative external call and the section relocations.  ld then links two
32-bit objects (the call across them, data references both ways, a
COMMON) and every resolved field must match the addresses ld gives the
symbols; and a two-object 16-bit DOS program, linked into a .COM, must run
in DOSBox.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool, run_in_dosbox  # noqa: E402

OBJDUMP = "i586-pc-msdosdjgpp-objdump"
LD = "i586-pc-msdosdjgpp-ld"

MAIN32 = """\
        [extern func]
        [extern table]
        [global start]
        [common shared 8]
start:  call func
        mov eax, [table+4]
        mov ebx, [local_word]
        mov ecx, [buf+2]
        mov [shared], eax
        ret
        [section .data]
        dd 0
local_word: dd start
        [section .bss]
        resb 6
buf:    resd 2
"""

LIB32 = """\
        [global func]
        [global table]
func:   mov eax, [table]
        call helper
        ret
helper: ret
        [section .data]
        db 1, 2, 3
table:  dd 11, 22, 33
"""

# The DOS program of the as86 test, in a.out form: 16-bit fields.
MAIN16 = """\
        [bits 16]
        [extern print]
        [extern greeting]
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

LIB16 = """\
        [bits 16]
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

SCRIPT = """\
OUTPUT_FORMAT({format})
SECTIONS {{
  . = {base};
  .text : {{ *(.text) }}
  .data : {{ *(.data) }}
  .bss : {{ *(.bss) *(COMMON) }}
}}
"""

def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(args)}: {done.stdout}{done.stderr}".strip())
    return done.stdout


def assemble(folder, name, source):
    with open(os.path.join(folder, name + ".asm"), "w") as f:
        f.write(source)
    run([VEKT, "-f", "aout", name + ".asm"], folder)


def link(folder, out, objects, fmt, base, entry=None):
    script = os.path.join(folder, out + ".ld")
    with open(script, "w") as f:
        f.write(SCRIPT.format(format=fmt, base=base))
    args = [LD, "-N", "-b", "a.out-i386", "-T", script, "-o", out]
    if entry:
        args += ["-e", entry]
    run(args + objects, folder)


def symbols(dump):
    """name -> (value, section, type byte) from objdump's a.out table."""
    table = {}
    pattern = re.compile(r"^([0-9a-f]{8}) .{7} (\S+)\s+[0-9a-f]{4} [0-9a-f]{2} "
                         r"([0-9a-f]{2}) (\S+)$")
    for line in dump.splitlines():
        m = pattern.match(line)
        if m:
            table[m.group(4)] = (int(m.group(1), 16), m.group(2),
                                 int(m.group(3), 16))
    return table


def check_dump(folder):
    dump = run([OBJDUMP, "-b", "a.out-i386", "-x", "-d", "-r", "main32.o"],
               folder)
    syms = symbols(dump)
    # .text is 1Bh bytes, padded to 1Ch; .data 8; .bss 6 + 8 + padding.
    want = {"func": (0, "*UND*", 1), "table": (0, "*UND*", 1),
            "shared": (8, "*COM*", 1), "start": (0, ".text", 5),
            "local_word": (0x1C + 4, ".data", 6),
            "buf": (0x1C + 8 + 6, ".bss", 8)}
    if syms != want:
        fail(f"symbols {syms}, expected {want}\n{dump}")
    for pattern in (r"\.text\s+0000001c ", r"\.data\s+00000008 ",
                    r"\.bss\s+00000010 ",
                    r"0:\s+e8 fb ff ff ff\s.*\n\s+1: DISP32\s+func",
                    r"\n\s+6: 32\s+table", r"\n\s+c: 32\s+\.data",
                    r"\n\s+12: 32\s+\.bss", r"\n\s+17: 32\s+shared"):
        if not re.search(pattern, dump):
            fail(f"objdump of main32.o does not match {pattern!r}:\n{dump}")
    relocs = run([OBJDUMP, "-b", "a.out-i386", "-r", "main32.o"], folder)
    if not re.search(r"RELOCATION RECORDS FOR \[\.data\]:\n.*\n"
                     r"00000004 32\s+\.text", relocs):
        fail(f"no .data relocation at 4 against .text:\n{relocs}")


def check_link32(folder):
    link(folder, "linked", ["main32.o", "lib32.o"], "a.out-i386", "0x1000",
         "start")
    link(folder, "image", ["main32.o", "lib32.o"], "binary", "0x1000",
         "start")
    syms = symbols(run([OBJDUMP, "-t", "linked"], folder))
    with open(os.path.join(folder, "image"), "rb") as f:
        image = f.read()

    def at(name):
        return syms[name][0]

    def dword(address):
        i = address - 0x1000
        return int.from_bytes(image[i:i + 4], "little")

    start, func = at("start"), at("func")
    checks = [
        ("call func", dword(start + 1), (func - (start + 5)) & 0xFFFFFFFF),
        ("[table+4]", dword(start + 6), at("table") + 4),
        ("[local_word]", dword(start + 0x0C), at("local_word")),
        ("[buf+2]", dword(start + 0x12), at("buf") + 2),
        ("[shared]", dword(start + 0x17), at("shared")),
        ("dd start", dword(at("local_word")), start),
        ("[table] in lib", dword(func + 1), at("table")),
        ("call helper", dword(func + 6), at("helper") - (func + 10)),
        ("table", [dword(at("table") + 4 * k) for k in range(3)],
         [11, 22, 33]),
    ]
    for what, got, expected in checks:
        if got != expected:
            fail(f"{what}: linked value {got}, expected {expected}")


def check_dos_program(folder):
    link(folder, "PROG.COM", ["main16.o", "lib16.o"], "binary", "0x100")
    output = run_in_dosbox(folder)
    expected = b"hello from lib\r\nsecond line\r\n2"
    if output != expected:
        fail(f"the DOS program printed {output!r}, expected {expected!r}")


def main():
    require_tool(OBJDUMP, LD)
    with tempfile.TemporaryDirectory(prefix="vekt-aout-") as folder:
        for name, source in (("main32", MAIN32), ("lib32", LIB32),
                             ("main16", MAIN16), ("lib16", LIB16)):
            assemble(folder, name, source)
        check_dump(folder)
        check_link32(folder)
        if shutil.which("dosbox"):
            check_dos_program(folder)
        else:
            print("dosbox not found: the DOS program is not run")
    print("ok")


main()
