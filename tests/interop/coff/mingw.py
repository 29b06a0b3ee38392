"""Win32 objects read and linked by Debian's MinGW-w64 binutils.

The same two-object program as the DJGPP check, in Win32 form (no
relative reference to an absolute address, which Win32 refuses), plus a
data section aligned to 16: objdump -h -t -dr must show the sections,
alignments, symbols and relocations the source implies, with the Win32
field values; ld links the objects into a PE executable whose code must
reach the linked address of every target.  A third object carries more
relocations than the 16-bit count holds and must still be read whole.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import VEKT, fail, require_tool  # noqa: E402
import dumps  # noqa: E402

OBJDUMP = "i686-w64-mingw32-objdump"
LD = "i686-w64-mingw32-ld"

MAIN = """\
        global _start
        extern helper, counter
        common shared 8
        section .text
_start: call helper
        mov eax, [counter]
        mov [shared+4], eax
        mov eax, [table+4]
        ret
        section .data
table:  dd 1, _start
        section .bss
scratch: resb 16
        section .al16 data align=16
        dd 3
"""

HELPER = """\
        global helper, counter
        section .text
helper: mov eax, [counter]
        inc eax
        ret
        section .data
pad:    db 0, 0, 0
counter: dd 42
"""

MANY = 70000
MANY_RELOCS = f"""\
        extern counter
        times {MANY} dd counter
"""


def check_object(work):
    obj = os.path.join(work, "main.obj")
    head = dumps.run([OBJDUMP, "-h", obj])
    if dumps.file_format(head) != "pe-i386":
        fail(f"main.obj read as {dumps.file_format(head)}")
    secs = dumps.sections(head)
    if list(secs) != [".text", ".data", ".bss", ".al16"]:
        fail(f"sections {list(secs)}")
    wanted = {
        ".text": ({"CODE", "READONLY", "RELOC", "CONTENTS"}, 16, None),
        ".data": ({"DATA", "RELOC", "CONTENTS"}, 4, 8),
        ".bss": ({"ALLOC"}, 4, 16),
        ".al16": ({"DATA", "CONTENTS"}, 16, 4),
    }
    for name, (flags, align, size) in wanted.items():
        s = secs[name]
        if not flags <= s["flags"] or s["align"] != align or (size is not None and s["size"] != size):
            fail(f"{name}: {s}")
    if "CONTENTS" in secs[".bss"]["flags"]:
        fail(".bss has contents")

    table = dumps.symbols(dumps.run([OBJDUMP, "-t", obj]))
    got = [(s["index"], s["name"], s["section"], s["scl"], s["value"]) for s in table]
    want = [(0, "main.asm", -2, 103, 0), (2, ".text", 1, 3, 0), (4, ".data", 2, 3, 0),
            (6, ".bss", 3, 3, 0), (8, ".al16", 4, 3, 0), (10, ".absolut", -1, 3, 0),
            (11, "helper", 0, 2, 0), (12, "counter", 0, 2, 0), (13, "shared", 0, 2, 8),
            (14, "_start", 1, 2, 0), (15, "table", 2, 3, 0), (16, "scratch", 3, 3, 0)]
    if got != want:
        fail(f"symbols {got}, expected {want}")

    # Win32 fields: a call holds target - distance to its end + 4 (0 for
    # a plain 5-byte call); a COMMON reference holds only the offset.
    text = dumps.disassembly(dumps.run([OBJDUMP, "-dr", obj]))
    fields = [("call", "DISP32", "helper", 0), ("mov", "dir32", "counter", 0),
              ("mov", "dir32", "shared", 4), ("mov", "dir32", ".data", 4)]
    with_relocs = [i for i in text if i["relocs"]]
    if len(with_relocs) != len(fields):
        fail(f"{len(with_relocs)} relocated instructions")
    for insn, (mnemonic, rtype, target, value) in zip(with_relocs, fields):
        (offset, got_type, got_target), = insn["relocs"]
        if (not insn["text"].startswith(mnemonic) or got_type != rtype
                or got_target.split("-")[0].split("+")[0] != target
                or offset != insn["address"] + len(insn["bytes"]) - 4):
            fail(f"{insn['text']}: relocation {offset:#x} {got_type} {got_target}")
        field = dumps.le32(insn["bytes"], len(insn["bytes"]) - 4)
        if field != value:
            fail(f"{insn['text']}: field {field:#x}, expected {value:#x}")
    relocs = dumps.relocations(dumps.run([OBJDUMP, "-r", obj]))
    if relocs.get(".data") != [(4, "dir32", ".text")]:
        fail(f".data relocations {relocs.get('.data')}")


def check_link(work):
    prog = os.path.join(work, "prog.exe")
    dumps.run([LD, "-e", "_start", "-o", prog, os.path.join(work, "main.obj"),
               os.path.join(work, "helper.obj")])
    head = dumps.run([OBJDUMP, "-h", "-f", prog])
    if dumps.file_format(head) != "pei-i386":
        fail(f"linked file read as {dumps.file_format(head)}")
    secs = dumps.sections(head)
    by_number = list(secs.values())
    table = dumps.symbols(dumps.run([OBJDUMP, "-t", prog]))

    def address(name):
        s = dumps.symbol(table, name)
        return by_number[s["section"] - 1]["vma"] + s["value"]

    a = {n: address(n) for n in ("_start", "helper", "counter", "table", "shared")}
    if f"start address 0x{a['_start']:08x}" not in head:
        fail("entry point is not _start")
    bss = secs[".bss"]
    if (a["counter"] - secs[".data"]["vma"] < 3
            or not bss["vma"] <= a["shared"] < bss["vma"] + bss["size"]):
        fail(f"addresses {a}")
    code = dumps.disassembly(dumps.run([OBJDUMP, "-d", prog]))
    by_address = {i["address"]: i for i in code}
    start = by_address[a["_start"]]
    body = code[code.index(start):code.index(start) + 5]

    def field(insn):
        return dumps.le32(insn["bytes"], len(insn["bytes"]) - 4) & 0xFFFFFFFF

    call = body[0]
    checks = [
        ("call helper", call["address"] + 5 + dumps.le32(call["bytes"], 1), a["helper"]),
        ("mov eax, [counter]", field(body[1]), a["counter"]),
        ("mov [shared+4], eax", field(body[2]), a["shared"] + 4),
        ("mov eax, [table+4]", field(body[3]), a["table"] + 4),
        ("helper: mov eax, [counter]", field(by_address[a["helper"]]), a["counter"]),
    ]
    for what, got, want in checks:
        if got != want:
            fail(f"linked {what}: {got:#x}, expected {want:#x}")
    data = dumps.contents(dumps.run([OBJDUMP, "-s", "-j", ".data", prog]), ".data")
    at = a["table"] - secs[".data"]["vma"]
    if dumps.le32(data, at + 4) != a["_start"]:
        fail(f"linked table: {data[at:at + 8].hex()}")


def check_many_relocations(work):
    obj = os.path.join(work, "many.obj")
    relocs = dumps.relocations(dumps.run([OBJDUMP, "-r", obj]))
    text = relocs.get(".text", [])
    if [r[0] for r in text] != list(range(0, 4 * MANY, 4)):
        fail(f"{len(text)} relocations read back, expected {MANY} in order")
    if any(r[1:] != ("dir32", "counter") for r in text):
        fail("a relocation lost its type or symbol")


def main():
    require_tool(OBJDUMP, LD)
    with tempfile.TemporaryDirectory(prefix="vekt-mingw-") as work:
        for name, source in (("main", MAIN), ("helper", HELPER), ("many", MANY_RELOCS)):
            with open(os.path.join(work, name + ".asm"), "w") as f:
                f.write(source)
            dumps.run([VEKT, "-f", "win32", name + ".asm"], cwd=work)
        check_object(work)
        check_link(work)
        check_many_relocations(work)
    print("ok")


main()
