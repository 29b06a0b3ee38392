"""NetBSD/FreeBSD a.out objects.  No installable reader knows this variant,
so: the magic word is checked as the BSD headers define it (stored
big-endian: flags in the top 6 bits, machine id 134 for the i386, OMAGIC
0407 in the low 16), the rest of the file is read by binutils-djgpp's
generic a.out-i386 reader after the magic is replaced by the Linux one, and
a reader here decodes the relocation_info bits objdump cannot name
(pc-relative, length, extern, base-relative, jump-table) and the symbol
entries (n_type, n_other, the N_SIZE entries).
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402

OBJDUMP = "i586-pc-msdosdjgpp-objdump"

PIC = """\
        [extern _GLOBAL_OFFSET_TABLE_]
        [extern func]
        [global gdat:data 4]
        [global entry:function entry_end-entry]
entry:  call .get
.get:   pop ebx
        add ebx, _GLOBAL_OFFSET_TABLE_+$$-.get wrt ..gotpc
        mov eax, [ebx+gdat wrt ..gotoff]
        mov eax, [ebx+gdat wrt ..got]
        mov eax, [ebx+func wrt ..got]
        call func wrt ..plt
        ret
entry_end:
        [section .data]
loc:    dd 0
gdat:   dd 0
tail:   dd tail wrt ..sym
"""

# ..sym alone does not make the object position-independent.
PLAIN = """\
        [global here]
        [section .data]
here:   dd 0
        dd there wrt ..sym
there:  dd 0
"""


def u32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


def read_object(b):
    midmag = int.from_bytes(b[0:4], "big")
    text, data, bss, syms, _, trsize, drsize = (u32(b, 4 * k)
                                                for k in range(1, 8))
    at = 32 + text + data

    def relocs(start, size):
        out = []
        for k in range(start, start + size, 8):
            word = u32(b, k + 4)
            out.append({"address": u32(b, k), "symbol": word & 0xFFFFFF,
                        "pcrel": word >> 24 & 1, "length": 1 << (word >> 25 & 3),
                        "extern": word >> 27 & 1, "baserel": word >> 28 & 1,
                        "jmptab": word >> 29 & 1})
        return out

    text_relocs = relocs(at, trsize)
    data_relocs = relocs(at + trsize, drsize)
    at += trsize + drsize
    strings = at + syms
    if u32(b, strings) != len(b) - strings:
        fail("string table length word does not match the file")
    symbols = []
    for k in range(at, strings, 12):
        name = b[strings + u32(b, k):].split(b"\0", 1)[0].decode()
        symbols.append((name, b[k + 4], b[k + 5], u32(b, k + 8)))
    return {"flags": midmag >> 26, "mid": midmag >> 16 & 0x3FF,
            "magic": midmag & 0xFFFF, "text": b[32:32 + text],
            "data": b[32 + text:32 + text + data], "bss": bss,
            "text_relocs": text_relocs, "data_relocs": data_relocs,
            "symbols": symbols}


def reloc(address, symbol, pcrel=0, extern=1, baserel=0, jmptab=0):
    return {"address": address, "symbol": symbol, "pcrel": pcrel,
            "length": 4, "extern": extern, "baserel": baserel,
            "jmptab": jmptab}


def assemble(folder, name, source):
    with open(os.path.join(folder, name + ".asm"), "w") as f:
        f.write(source)
    done = subprocess.run([VEKT, "-f", "aoutb", name + ".asm"], cwd=folder,
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"vekt {name}: {done.stderr.strip()}")
    with open(os.path.join(folder, name + ".o"), "rb") as f:
        return f.read()


def objdump_as_linux(folder, name, image):
    patched = os.path.join(folder, name + "-linux.o")
    with open(patched, "wb") as f:
        f.write(bytes([0x07, 0x01, 0x64, 0x00]) + image[4:])
    done = subprocess.run([OBJDUMP, "-b", "a.out-i386", "-x", "-r", "-d",
                           patched], capture_output=True, text=True)
    if done.returncode != 0 or "file format a.out-i386" not in done.stdout:
        fail(f"objdump cannot read {name}: {done.stdout}{done.stderr}")
    return done.stdout


def check(what, got, expected):
    if got != expected:
        fail(f"{what}: {got!r}, expected {expected!r}")


def main():
    require_tool(OBJDUMP)
    with tempfile.TemporaryDirectory(prefix="vekt-aoutb-") as folder:
        pic = assemble(folder, "pic", PIC)
        plain = assemble(folder, "plain", PLAIN)
        pic_dump = objdump_as_linux(folder, "pic", pic)
        objdump_as_linux(folder, "plain", plain)

    o = read_object(pic)
    check("magic", (o["flags"], o["mid"], o["magic"]), (0x10, 134, 0o407))
    # Symbol numbers: the externals 0 and 1, entry 2 with its size entry 3,
    # entry.get 4, entry_end 5, loc 6, gdat 7 with its size entry 8, tail 9.
    check("symbols", o["symbols"], [
        ("_GLOBAL_OFFSET_TABLE_", 1, 0, 0), ("func", 1, 0, 0),
        ("entry", 5, 2, 0), ("entry", 13, 0, 0x24),
        ("entry.get", 4, 0, 5), ("entry_end", 4, 0, 0x24),
        ("loc", 6, 0, 0x24), ("gdat", 7, 1, 0x28), ("gdat", 13, 0, 4),
        ("tail", 6, 0, 0x2C)])
    check("text relocations", o["text_relocs"], [
        reloc(0x08, 0, pcrel=1),                 # ..gotpc
        reloc(0x0E, 6, extern=0, baserel=1),     # ..gotoff, from loc
        reloc(0x14, 7, baserel=1),               # ..got, gdat itself
        reloc(0x1A, 1, baserel=1),               # ..got of an external
        reloc(0x1F, 1, pcrel=1, jmptab=1)])      # ..plt
    check("data relocations", o["data_relocs"], [reloc(0x08, 7)])  # ..sym
    fields = [u32(o["text"], a) for a in (0x08, 0x0E, 0x14, 0x1A, 0x1F)]
    # GOT - $$ + .get... = -5; gdat - loc; 0; 0; minus the end of the call.
    check("text fields", fields, [0xFFFFFFFB, 4, 0, 0, (-0x23) & 0xFFFFFFFF])
    check("data field", u32(o["data"], 8), 4)  # tail - gdat
    for pattern in (r"8: DISP32\s+_GLOBAL_OFFSET_TABLE_", r"e: BASE32\s+loc",
                    r"14: BASE32\s+gdat", r"1a: BASE32\s+func",
                    r"00000000 g\s+\.text 0000 02 05 entry",
                    r"00000028 g\s+\.data 0000 01 07 gdat"):
        if not re.search(pattern, pic_dump):
            fail(f"objdump of pic.o does not match {pattern!r}:\n{pic_dump}")

    o = read_object(plain)
    check("magic without PIC references", (o["flags"], o["mid"], o["magic"]),
          (0, 134, 0o407))
    check("..sym relocation", o["data_relocs"], [reloc(4, 0)])
    check("..sym field", u32(o["data"], 4), 8)
    print("ok")


main()
