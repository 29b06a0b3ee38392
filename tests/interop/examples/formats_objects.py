"""The chapters whose formats no installable tool reads (OMF, KELUX2,
IEEE-695, BSD a.out): their examples must assemble with the commands the
manual gives, and the files must have the structure the chapters
describe, read here independently of vekt."""

import os
import struct
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import fail  # noqa: E402
from recipe import Run  # noqa: E402


def omf_records(data):
    """(type, body) of every OMF record; each checksum must sum to 0."""
    pos, records = 0, []
    while pos < len(data):
        kind, length = data[pos], struct.unpack_from("<H", data, pos + 1)[0]
        record = data[pos:pos + 3 + length]
        if len(record) != 3 + length or sum(record) % 256:
            fail(f"OMF record {kind:#x} at {pos}: bad length or checksum")
        records.append((kind, record[3:-1]))
        pos += 3 + length
    return records


def omf_names(records):
    names = [None]
    for kind, body in records:
        if kind == 0x96:                        # LNAMES
            i = 0
            while i < len(body):
                names.append(body[i + 1:i + 1 + body[i]].decode())
                i += 1 + body[i]
    return names


def check_obj():
    run = Run("formats/obj")
    run.recipe("hello.asm")
    records = omf_records(open(run.path("hello.obj"), "rb").read())
    kinds = [kind for kind, _ in records]
    if kinds[0] != 0x80 or kinds[-1] not in (0x8A, 0x8B):
        fail(f"OMF module must run from THEADR to MODEND: {kinds}")
    names = omf_names(records)
    segdefs = [body for kind, body in records if kind in (0x98, 0x99)]
    # SEGDEF: attribute byte, 16-bit length, segment name index, class ...
    segments = {names[body[3]]: (body[0], struct.unpack_from("<H", body, 1)[0],
                                 names[body[4]]) for body in segdefs}
    want = {"code": 2 << 2, "data": 2 << 2, "stack": 5 << 2}
    for name, combine in want.items():
        if name not in segments:
            fail(f"no SEGDEF for {name}: {segments}")
        if segments[name][0] & 0x1C != combine:
            fail(f"{name}: combine bits {segments[name][0]:#x}")
    if segments["stack"][1] != 256 or segments["stack"][2] != "STACK":
        fail(f"stack segment: {segments['stack']}")
    grpdefs = [body for kind, body in records if kind == 0x9A]
    if len(grpdefs) != 1 or names[grpdefs[0][0]] != "dgroup":
        fail("expected one GRPDEF dgroup")
    modend = [body for kind, body in records if kind in (0x8A, 0x8B)][0]
    if not modend[0] & 0x40:
        fail("MODEND has no start address (..start)")
    print("ok obj")


def check_klx():
    run = Run("formats/klx")
    run.recipe("hello.asm")
    data = open(run.path("hello.klx"), "rb").read()
    if data[:6] != b"KELUX2":
        fail("no KELUX2 signature")
    total, header_len = struct.unpack_from("<II", data, 6)
    if total != len(data) - 10:
        fail(f"object length {total}, file {len(data)}")
    header, records = data[14:14 + header_len], {}
    i = 0
    while i < len(header):
        records.setdefault(header[i], []).append(header[i + 2:i + 2 + header[i + 1]])
        i += 2 + header[i + 1]
    if [r[:-1] for r in records.get(4, [])] != [b"kelux.lib"]:
        fail(f"library records: {records.get(4)}")
    if not any(r[2:-1] == b"print_text" for r in records.get(2, [])):
        fail(f"no near import of print_text: {records.get(2)}")
    if not any(r[5:-1] == b"main" for r in records.get(3, [])):
        fail(f"no export of main: {records.get(3)}")
    if len(records.get(1, [])) != 2:        # message's address, the call
        fail(f"relocation records: {records.get(1)}")
    print("ok klx")


def check_ieee():
    run = Run("formats/ieee")
    run.recipe("hello.asm")
    text = open(run.path("hello.o"), "rb").read()
    lines = text.split(b"\r\n")
    if lines[-1] != b"" or not all(line.endswith(b".") for line in lines[:-1]):
        fail("IEEE-695 lines must end in '.' and CR LF")
    lines = [line.decode() for line in lines[:-1]]
    if not lines[0].startswith("MB") or lines[-1] != "ME.":
        fail(f"module must run from MB to ME: {lines[0]!r} .. {lines[-1]!r}")
    for want in ("NI1,04main.", "NX1,04puts.", "ST2,C,04code.", "ST3,C,04data.",
                 "ST1,C,06??LINE."):
        if want not in lines:
            fail(f"no {want!r} line")
    print("ok ieee")


def check_aoutb():
    run = Run("formats/aoutb")
    run.recipe("hello.asm")
    data = open(run.path("hello.o"), "rb").read()
    magic = struct.unpack_from(">I", data, 0)[0]
    # BSD: flags in the top 6 bits, machine 134 (i386), OMAGIC 0407.
    if magic & 0xFFFF != 0o407 or (magic >> 16) & 0x3FF != 134:
        fail(f"magic {magic:#x}")
    if not magic >> 26 & 0x10:                 # EX_PIC
        fail(f"position-independent code not flagged: {magic:#x}")
    print("ok aoutb")


check_obj()
check_klx()
check_ieee()
check_aoutb()
