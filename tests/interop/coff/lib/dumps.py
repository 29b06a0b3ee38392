"""Readers for the text that the binutils objdumps print about COFF and PE
files (-h, -t, -dr, -r, -s), shared by the COFF interop scripts."""

import re
import subprocess

from interop_lib import fail


def run(argv, **kwargs):
    """Runs a tool; fails the test with its messages when it does not
    succeed or complains on the error stream."""
    proc = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if proc.returncode != 0 or proc.stderr.strip():
        fail(f"{' '.join(argv)}: status {proc.returncode}: "
             f"{(proc.stderr or proc.stdout).strip()}")
    return proc.stdout


def file_format(text):
    m = re.search(r"file format (\S+)", text)
    return m.group(1) if m else None


HEADER = re.compile(r"^\s*(\d+) (\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)"
                    r"\s+([0-9a-f]+)\s+2\*\*(\d+)$")


def sections(text):
    """-h: name -> {size, vma, lma, offset, align, flags}."""
    result = {}
    last = None
    for line in text.splitlines():
        m = HEADER.match(line)
        if m:
            last = m.group(2)
            result[last] = dict(size=int(m.group(3), 16), vma=int(m.group(4), 16),
                                lma=int(m.group(5), 16), offset=int(m.group(6), 16),
                                align=1 << int(m.group(7)), flags=set())
        elif last and line.startswith(" " * 10) and line.strip():
            result[last]["flags"] |= {f.strip() for f in line.split(",")}
            last = None
    return result


SYMBOL = re.compile(r"^\[\s*(\d+)\]\(sec\s+(-?\d+)\)\(fl 0x[0-9a-f]+\)\(ty\s+[0-9a-f]+\)"
                    r"\(scl\s+(\d+)\) \(nx (\d)\) 0x([0-9a-f]+) ?(.*)$")
AUX_SECTION = re.compile(r"^AUX scnlen 0x([0-9a-f]+) nreloc (\d+)")


def symbols(text):
    """-t of a COFF file: records in table order, each a dict with index,
    section, storage class, aux count, value, name and, for a section
    symbol, the aux length and relocation count."""
    result = []
    for line in text.splitlines():
        m = SYMBOL.match(line)
        if m:
            result.append(dict(index=int(m.group(1)), section=int(m.group(2)),
                               scl=int(m.group(3)), naux=int(m.group(4)),
                               value=int(m.group(5), 16), name=m.group(6)))
            continue
        m = AUX_SECTION.match(line)
        if m and result:
            result[-1]["scnlen"] = int(m.group(1), 16)
            result[-1]["nreloc"] = int(m.group(2))
    return result


def symbol(table, name):
    found = [s for s in table if s["name"] == name]
    if len(found) != 1:
        fail(f"symbol {name}: {len(found)} records")
    return found[0]


INSN = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*(?:\t(.*))?$")
INLINE_RELOC = re.compile(r"^\t\t\t([0-9a-f]+): (\S+)\t(.*)$")


def disassembly(text):
    """-d or -dr: instructions in order, each {address, bytes, text,
    relocs: [(offset, type, value)]}."""
    result = []
    for line in text.splitlines():
        m = INSN.match(line)
        if m:
            data = bytes(int(b, 16) for b in m.group(2).split())
            if m.group(3) is None and result:
                result[-1]["bytes"] += data  # continuation of a long one
            else:
                result.append(dict(address=int(m.group(1), 16), bytes=data,
                                   text=(m.group(3) or "").strip(), relocs=[]))
            continue
        m = INLINE_RELOC.match(line)
        if m and result:
            result[-1]["relocs"].append((int(m.group(1), 16), m.group(2), m.group(3)))
    return result


def relocations(text):
    """-r: section name -> [(offset, type, value)]."""
    result = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"^RELOCATION RECORDS FOR \[(.*)\]:", line)
        if m:
            current = result.setdefault(m.group(1), [])
            continue
        # 8 hex digits for i386 objects, 16 for x86-64 ones
        m = re.match(r"^([0-9a-f]{8}(?:[0-9a-f]{8})?) (\S+)\s+(\S+)$", line)
        if m and current is not None:
            current.append((int(m.group(1), 16), m.group(2), m.group(3)))
    return result


def contents(text, section):
    """-s: the bytes of one section."""
    data = bytearray()
    inside = False
    for line in text.splitlines():
        if line.startswith("Contents of section "):
            inside = line.rstrip(":").split()[-1] == section
            continue
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line)
        if inside and m:
            data += bytes.fromhex("".join(m.group(1).split()))
    return bytes(data)


def le32(data, at=0):
    return int.from_bytes(data[at:at + 4], "little", signed=True)
