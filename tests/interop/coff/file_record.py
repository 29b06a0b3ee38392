"""The .file record's auxiliary entry: at most 18 characters of the input
name, zero-padded, with no terminator at exactly 18.

The bytes are read straight from the file at the symbol table offset of
the header; the objdump of each variant must show the name as far as it
reads it.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import VEKT, fail, require_tool  # noqa: E402
import dumps  # noqa: E402

# The DJGPP tools read the classic COFF file-name field, 14 characters of
# the 18; the Win32 ones read all 18.
VARIANTS = (("coff", ".o", "i586-pc-msdosdjgpp-objdump", 14),
            ("win32", ".obj", "i686-w64-mingw32-objdump", 18))
NAMES = ("abcdefghijklmn.asm",     # 18 characters: fills the record
         "abcdefghijklmnopq.asm",  # 21: cut to 18
         "x.asm")


def main():
    require_tool(*(v[2] for v in VARIANTS))
    with tempfile.TemporaryDirectory(prefix="vekt-file-") as work:
        for fmt, ext, objdump, shown in VARIANTS:
            for name in NAMES:
                with open(os.path.join(work, name), "w") as f:
                    f.write("        nop\n")
                dumps.run([VEKT, "-f", fmt, name], cwd=work)
                obj = os.path.join(work, name[:-4] + ext)
                with open(obj, "rb") as f:
                    data = f.read()
                symptr = int.from_bytes(data[8:12], "little")
                record, aux = data[symptr:symptr + 18], data[symptr + 18:symptr + 36]
                if record[:8] != b".file\0\0\0" or record[16:18] != bytes([103, 1]):
                    fail(f"{fmt} {name}: .file record {record.hex()}")
                want = name.encode()[:18].ljust(18, b"\0")
                if aux != want:
                    fail(f"{fmt} {name}: auxiliary record {aux!r}, expected {want!r}")
                first = dumps.symbols(dumps.run([objdump, "-t", obj]))[0]
                if first["name"] != name[:min(18, shown)] or first["scl"] != 103:
                    fail(f"{fmt} {name}: {objdump} shows {first}")
    print("ok")


main()
