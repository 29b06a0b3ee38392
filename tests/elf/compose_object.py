#!/usr/bin/env python3
"""Composes the expected bytes of the ELF golden cases (tests/golden/cases/elf).

Each object below is described by hand: section contents from the Intel
encodings of the case's instructions, symbols and relocations as the case
declares them.  This script lays them out by the object-file rules (ELF32
header, section headers, the symbol table order, REL entries, contents on
multiples of 16) and prints the hex block a case file holds.  It never
runs the assembler.

usage: compose_object.py NAME      (prints the ";; output-hex:" block)
"""

import struct
import sys

PROGBITS, SYMTAB, STRTAB, NOBITS, REL = 1, 2, 3, 8, 9
W, A, X = 1, 2, 4
ABS, COMMON = 0xFFF1, 0xFFF2
GLOBAL = 0x10
OBJECT, FUNC, SECTION, FILE = 1, 2, 3, 4
COMMENT = b"\0The Harnoly Assembler 0.98.36\0"


def up16(n):
    return (n + 15) & ~15


def build(input_name, sections, symbols, relocs):
    """symbols: [(name, value, size, info, shndx)] in order of announcement;
    the symbol table takes the locals first, then the globals."""
    n = len(sections)
    shstr = bytearray(b"\0")

    def name(s):
        pos = len(shstr)
        shstr.extend(s.encode() + b"\0")
        return pos

    user_names = [name(s[0]) for s in sections]
    comment_n, shstr_n, symtab_n, strtab_n = (
        name(s) for s in (".comment", ".shstrtab", ".symtab", ".strtab"))
    rel_sections = [i for i, s in enumerate(sections) if relocs.get(s[0])]
    rel_names = [name(".rel" + sections[i][0]) for i in rel_sections]

    strtab = bytearray(b"\0" + input_name.encode() + b"\0")
    name_pos = {}
    for sym in symbols:
        name_pos[sym[0]] = len(strtab)
        strtab.extend(sym[0].encode() + b"\0")
    locals_ = [s for s in symbols if not s[3] & GLOBAL]
    globals_ = [s for s in symbols if s[3] & GLOBAL]
    table = [(0, 0, 0, 0, 0), (1, 0, 0, FILE, ABS), (0, 0, 0, SECTION, ABS)]
    table += [(0, 0, 0, SECTION, i + 1) for i in range(n)]
    table += [(name_pos[s[0]],) + tuple(s[1:]) for s in locals_ + globals_]
    symtab = b"".join(struct.pack("<IIIBBH", nm, v, sz, info, 0, shndx)
                      for nm, v, sz, info, shndx in table)
    first_global = 3 + n + len(locals_)

    count = 5 + n + len(rel_sections)
    table_end = 64 + 40 * count
    pos = up16(table_end)
    headers = [(0,) * 10]
    contents = []

    def place(h, data):
        nonlocal pos
        h = list(h)
        h[4] = pos
        headers.append(tuple(h))
        if data is not None:
            contents.append((pos, data))
            pos = up16(pos + len(data))

    for i, (nm, typ, flags, align, body) in enumerate(sections):
        size = len(body) if typ == PROGBITS else body
        place((user_names[i], typ, flags, 0, 0, size, 0, 0, align, 0),
              bytes(body) if typ == PROGBITS else None)
    place((comment_n, PROGBITS, 0, 0, 0, len(COMMENT), 0, 0, 1, 0), COMMENT)
    place((shstr_n, STRTAB, 0, 0, 0, len(shstr), 0, 0, 1, 0), bytes(shstr))
    place((symtab_n, SYMTAB, 0, 0, 0, len(symtab), n + 4, first_global, 4, 16),
          symtab)
    place((strtab_n, STRTAB, 0, 0, 0, len(strtab), 0, 0, 1, 0), bytes(strtab))
    for k, i in enumerate(rel_sections):
        body = b"".join(struct.pack("<II", off, sym << 8 | typ)
                        for off, sym, typ in relocs[sections[i][0]])
        place((rel_names[k], REL, 0, 0, 0, len(body), n + 3, i + 1, 4, 8), body)

    out = bytearray()
    out += b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    out += struct.pack("<HHIIIIIHHHHHH", 1, 3, 1, 0, 0, 64, 0, 52, 0, 0, 40,
                       count, n + 2)
    out += bytes(12)
    for h in headers:
        out += struct.pack("<10I", *h)
    for at, data in contents:
        out += bytes(at - len(out))
        out += data
    out += bytes(up16(len(out)) - len(out))
    return bytes(out)


def hex_block(data):
    lines = [";; output-hex:"]
    for i in range(0, len(data), 16):
        lines.append(";;| " + " ".join(f"{b:02X}" for b in data[i:i + 16]))
    return "\n".join(lines)


def le32(v):
    return list(struct.pack("<i", v))


CASES = {
    "empty": lambda: build("case.asm", [], [], {}),
    # extern printf, _GLOBAL_OFFSET_TABLE_; global var; see relocations.asm.
    "relocations": lambda: build(
        "case.asm",
        [(".text", PROGBITS, A | X, 16,
          [0xE8] + le32(-4) +              # call printf wrt ..plt
          [0xE8] + le32(-4) +              # call printf
          [0x8B, 0x83] + le32(4) +         # mov eax, [ebx+var wrt ..gotoff]
          [0x81, 0xC3] + le32(-0x10 + 0x12) +  # add ebx, GOT+$$-$ wrt ..gotpc
          [0x8B, 0x83] + le32(0) +         # mov eax, [ebx+var wrt ..got]
          [0xA1] + le32(4) +               # mov eax, [var]
          le32(2)),                        # dd var+2 wrt ..sym
         (".data", PROGBITS, A | W, 4, le32(0) + le32(1))],
        [("printf", 0, 0, GLOBAL, 0),
         ("_GLOBAL_OFFSET_TABLE_", 0, 0, GLOBAL, 0),
         ("var", 4, 0, GLOBAL, 2)],
        # symbols: 0 null, 1 file, 2 abs, 3 .text, 4 .data, 5 printf,
        # 6 _GLOBAL_OFFSET_TABLE_, 7 var
        {".text": [(0x01, 5, 4), (0x06, 5, 2), (0x0C, 4, 9), (0x12, 6, 10),
                   (0x18, 7, 3), (0x1D, 4, 1), (0x21, 7, 1)]}),
    # see symbols.asm
    "symbols": lambda: build(
        "case.asm",
        [(".text", PROGBITS, A | X, 16, [0xC3, 0x90]),
         (".data", PROGBITS, A | W, 4, le32(1) + le32(2) + [7])],
        [("buf", 16, 100, GLOBAL, COMMON),
         ("func", 0, 20, GLOBAL | FUNC, 1),
         ("func.local", 1, 0, 0, 1),
         ("obj", 0, 8, GLOBAL | OBJECT, 2),
         ("obj_end", 8, 0, 0, 2),
         ("dat", 8, 0, GLOBAL | OBJECT, 2),
         ("five", 5, 0, 0, ABS)],
        {}),
    # see nobits.asm
    "nobits": lambda: build(
        "case.asm",
        [(".mine", NOBITS, A | W, 1, 16),
         (".bss", NOBITS, A | W, 4, 3),
         (".data", PROGBITS, A | W, 4, [1])],
        [], {}),
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit("usage: compose_object.py " + "|".join(CASES))
    print(hex_block(CASES[sys.argv[1]]()))


if __name__ == "__main__":
    main()
