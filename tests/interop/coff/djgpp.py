"""COFF objects read and linked by Debian's DJGPP binutils.

Two objects: main.asm calls into helper.asm and reads its data (external
references), writes into a COMMON, refers to its own .data and to an
absolute address.  objdump -h -t -dr must show the sections, symbols and
relocations the source implies, with the field values of the COFF rules;
ld then links both into one COFF executable, whose disassembly must reach
the linked addresses of every target (except the absolute one, see below).
"""

import os
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import VEKT, fail, require_tool  # noqa: E402
import dumps  # noqa: E402

OBJDUMP = "i586-pc-msdosdjgpp-objdump"
LD = "i586-pc-msdosdjgpp-ld"

MAIN = """\
        global _start
        extern helper, counter
        common shared 8
        section .text
_start: call helper
        mov eax, [counter]
        mov [shared+4], eax
        mov eax, [table+4]
        call 1234h
        ret
        section .data
table:  dd 1, _start
        section .bss
scratch: resb 16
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

# (mnemonic, relocation type, symbol, field value) of the .text fields in
# main.o.  COFF fields: a call holds target - end of the call within the
# section; a COMMON reference adds the COMMON's size (8).
def main_fields(text):
    ends = [i["address"] + len(i["bytes"]) for i in text]
    return [
        ("call", "DISP32", "helper", -ends[0]),
        ("mov", "dir32", "counter", 0),
        ("mov", "dir32", "shared", 8 + 4),
        ("mov", "dir32", ".data", 4),
        ("call", "DISP32", ".absolut", 0x1234 - ends[4]),
    ]


def check_fields(where, text, wanted):
    with_relocs = [i for i in text if i["relocs"]]
    if len(with_relocs) != len(wanted):
        fail(f"{where}: {len(with_relocs)} relocated instructions, expected {len(wanted)}")
    for insn, (mnemonic, rtype, target, value) in zip(with_relocs, wanted):
        if not insn["text"].startswith(mnemonic):
            fail(f"{where}: {insn['text']!r} where {mnemonic} was expected")
        (offset, got_type, got_target), = insn["relocs"]
        field_at = insn["address"] + len(insn["bytes"]) - 4
        if offset != field_at:
            fail(f"{where}: relocation at {offset:#x}, field at {field_at:#x}")
        if got_type != rtype or got_target.split("-")[0].split("+")[0] != target:
            fail(f"{where}: {insn['text']}: relocation {got_type} {got_target}, "
                 f"expected {rtype} {target}")
        field = dumps.le32(insn["bytes"], len(insn["bytes"]) - 4)
        if field != value:
            fail(f"{where}: {insn['text']}: field {field:#x}, expected {value:#x}")


def check_object(work):
    obj = os.path.join(work, "main.o")
    head = dumps.run([OBJDUMP, "-h", obj])
    if dumps.file_format(head) != "coff-go32":
        fail(f"main.o read as {dumps.file_format(head)}")
    secs = dumps.sections(head)
    if list(secs) != [".text", ".data", ".bss"]:
        fail(f"sections {list(secs)}")
    if not {"CODE", "RELOC", "CONTENTS"} <= secs[".text"]["flags"]:
        fail(f".text flags {secs['.text']['flags']}")
    if not {"DATA", "RELOC", "CONTENTS"} <= secs[".data"]["flags"] or secs[".data"]["size"] != 8:
        fail(f".data {secs['.data']}")
    if "CONTENTS" in secs[".bss"]["flags"] or secs[".bss"]["size"] != 16:
        fail(f".bss {secs['.bss']}")

    table = dumps.symbols(dumps.run([OBJDUMP, "-t", obj]))
    got = [(s["index"], s["name"], s["section"], s["scl"], s["value"]) for s in table]
    wanted = [(0, "main.asm", -2, 103, 0), (2, ".text", 1, 3, 0), (4, ".data", 2, 3, 0),
              (6, ".bss", 3, 3, 0), (8, ".absolut", -1, 3, 0),
              (9, "helper", 0, 2, 0), (10, "counter", 0, 2, 0), (11, "shared", 0, 2, 8),
              (12, "_start", 1, 2, 0), (13, "table", 2, 3, 0), (14, "scratch", 3, 3, 0)]
    if got != wanted:
        fail(f"symbols {got}, expected {wanted}")
    for s in table[1:4]:
        if s["scnlen"] != secs[s["name"]]["size"]:
            fail(f"{s['name']}: aux length {s['scnlen']}")

    text = dumps.disassembly(dumps.run([OBJDUMP, "-dr", obj]))
    check_fields("main.o", text, main_fields(text))
    relocs = dumps.relocations(dumps.run([OBJDUMP, "-r", obj]))
    if relocs.get(".data") != [(4, "dir32", ".text")]:
        fail(f".data relocations {relocs.get('.data')}")
    data = dumps.contents(dumps.run([OBJDUMP, "-s", "-j", ".data", obj]), ".data")
    if data != bytes([1, 0, 0, 0, 0, 0, 0, 0]):
        fail(f".data contents {data.hex()}")


def check_link(work):
    prog = os.path.join(work, "prog")
    dumps.run([LD, "-e", "_start", "-o", prog, os.path.join(work, "main.o"),
               os.path.join(work, "helper.o")])
    head = dumps.run([OBJDUMP, "-h", prog])
    if dumps.file_format(head) != "coff-go32-exe":
        fail(f"linked file read as {dumps.file_format(head)}")
    secs = dumps.sections(head)
    table = dumps.symbols(dumps.run([OBJDUMP, "-t", prog]))
    address = {name: dumps.symbol(table, name)["value"]
               for name in ("_start", "helper", "counter", "table", "shared", "scratch")}
    if address["counter"] - secs[".data"]["vma"] < 3:
        fail(f"counter at {address['counter']:#x}")
    for name in ("shared", "scratch"):
        if not secs[".bss"]["vma"] <= address[name] < secs[".bss"]["vma"] + secs[".bss"]["size"]:
            fail(f"{name} at {address[name]:#x}, outside .bss")

    code = dumps.disassembly(dumps.run([OBJDUMP, "-d", prog]))
    by_address = {i["address"]: i for i in code}

    def field(insn):
        return dumps.le32(insn["bytes"], len(insn["bytes"]) - 4) & 0xFFFFFFFF

    def call_target(insn):
        return (insn["address"] + len(insn["bytes"]) + dumps.le32(insn["bytes"], 1)) & 0xFFFFFFFF

    start = by_address.get(address["_start"])
    if start is None:
        fail("no instruction at _start")
    body = code[code.index(start):code.index(start) + 6]
    checks = [
        ("call helper", call_target(body[0]), address["helper"]),
        ("mov eax, [counter]", field(body[1]), address["counter"]),
        ("mov [shared+4], eax", field(body[2]), address["shared"] + 4),
        ("mov eax, [table+4]", field(body[3]), address["table"] + 4),
        # call 1234h is left out: this ld ignores relocations against
        # absolute local symbols such as .absolut, so the linked call lands
        # 1234h past the start of .text.  The object itself is checked above.
        ("helper: mov eax, [counter]", field(by_address[address["helper"]]), address["counter"]),
    ]
    for what, got, want in checks:
        if got != want:
            fail(f"linked {what}: {got:#x}, expected {want:#x}")
    if body[5]["text"] != "ret":
        fail(f"_start ends with {body[5]['text']!r}")
    data = dumps.contents(dumps.run([OBJDUMP, "-s", "-j", ".data", prog]), ".data")
    at = address["table"] - secs[".data"]["vma"]
    if dumps.le32(data, at) != 1 or dumps.le32(data, at + 4) != address["_start"]:
        fail(f"linked table: {data[at:at + 8].hex()}")
    if dumps.le32(data, address["counter"] - secs[".data"]["vma"]) != 42:
        fail("linked counter is not 42")


def main():
    require_tool(OBJDUMP, LD)
    with tempfile.TemporaryDirectory(prefix="vekt-djgpp-") as work:
        for name, source in (("main", MAIN), ("helper", HELPER)):
            with open(os.path.join(work, name + ".asm"), "w") as f:
                f.write(source)
            dumps.run([VEKT, "-f", "coff", name + ".asm"], cwd=work)
        check_object(work)
        check_link(work)
    print("ok")


main()
