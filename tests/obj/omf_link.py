#!/usr/bin/env python3
"""A minimal OMF linker for the tests: one 16-bit module in, one DOS MZ
executable out.  It reads the records by itself (nothing from the writer)
and applies fixups by their OMF meaning, so a program it links and DOSBox
runs correctly shows that the object's fixups are the ones a real linker
needs.

usage: omf_link.py OBJECT EXE

Handled: THEADR, COMENT (skipped), LNAMES, SEGDEF, GRPDEF, PUBDEF (skipped),
LEDATA, FIXUPP without threads (16-bit offsets, bases, far pointers; frames
by segment, group or target; targets segment or group), MODEND with a start
address.  Anything else, and any external reference, is an error: a single
module must be complete.
"""

import struct
import sys

ALIGN = {1: 1, 2: 2, 3: 16, 4: 256, 5: 4, 6: 4096}


class LinkError(Exception):
    pass


class Reader:
    def __init__(self, body):
        self.body, self.pos = body, 0

    def left(self):
        return len(self.body) - self.pos

    def byte(self):
        if self.pos >= len(self.body):
            raise LinkError("record truncated")
        self.pos += 1
        return self.body[self.pos - 1]

    def word(self):
        return self.byte() | self.byte() << 8

    def index(self):
        b = self.byte()
        return (b & 0x7F) << 8 | self.byte() if b & 0x80 else b

    def name(self):
        n = self.byte()
        s = self.body[self.pos:self.pos + n]
        self.pos += n
        return s.decode("latin-1")


def records(data):
    pos = 0
    while pos < len(data):
        rtype = data[pos]
        length = data[pos + 1] | data[pos + 2] << 8
        rec = data[pos:pos + 3 + length]
        if len(rec) != 3 + length or sum(rec) & 0xFF:
            raise LinkError(f"bad record at {pos:#x}")
        yield rtype, rec[3:-1]
        pos += 3 + length


def link(data):
    names, segs, groups = [None], [None], [None]
    fixups, start = [], None
    last = None  # (segment index, offset) of the last LEDATA
    for rtype, body in records(data):
        r = Reader(body)
        if rtype in (0x80, 0x88, 0x90):
            continue
        if rtype == 0x96:
            while r.left():
                names.append(r.name())
        elif rtype == 0x98:
            acbp = r.byte()
            if acbp >> 5 == 0:
                raise LinkError("absolute segments are not linked")
            length = r.word()
            if acbp & 2:
                length = 0x10000
            seg = {"name": names[r.index()], "align": ALIGN[acbp >> 5],
                   "combine": acbp >> 2 & 7, "length": length, "group": None}
            seg["data"] = bytearray(length)
            segs.append(seg)
        elif rtype == 0x9A:
            name = names[r.index()]
            members = []
            while r.left():
                if r.byte() != 0xFF:
                    raise LinkError("group component")
                members.append(r.index())
            groups.append({"name": name, "members": members})
            for m in members:
                segs[m]["group"] = len(groups) - 1
        elif rtype == 0xA0:
            s, off = r.index(), r.word()
            chunk = body[r.pos:]
            segs[s]["data"][off:off + len(chunk)] = chunk
            last = (s, off)
        elif rtype == 0x9C:
            while r.left():
                hi, lo = r.byte(), r.byte()
                if not hi & 0x80:
                    raise LinkError("threads")
                fix = r.byte()
                if fix & 0x88:
                    raise LinkError("thread fixup")
                frame = (fix >> 4 & 7, r.index() if fix >> 4 & 7 < 3 else None)
                target = (fix & 3, r.index())
                disp = 0 if fix & 4 else r.word()
                fixups.append({"seg": last[0], "at": last[1] + ((hi & 3) << 8 | lo),
                               "loc": hi >> 2 & 15, "segrel": bool(hi & 0x40),
                               "frame": frame, "target": target, "disp": disp})
        elif rtype == 0x8A:
            kind = r.byte()
            if kind & 0x40:
                fix = r.byte()
                frame = (fix >> 4 & 7, r.index() if fix >> 4 & 7 < 3 else None)
                target = (fix & 3, r.index())
                start = (frame, target, 0 if fix & 4 else r.word())
        else:
            raise LinkError(f"record type {rtype:02X} is not linked")

    # Layout: segments in order, each at its alignment.
    addr = 0
    for seg in segs[1:]:
        a = seg["align"]
        addr = (addr + a - 1) // a * a
        seg["addr"] = addr
        addr += seg["length"]
    image = bytearray(addr)
    for seg in segs[1:]:
        image[seg["addr"]:seg["addr"] + seg["length"]] = seg["data"]

    def group_frame(g):
        return min(segs[m]["addr"] for m in groups[g]["members"]) >> 4

    def target_of(target, disp):
        method, i = target
        if method == 0:
            return segs[i]["addr"] + disp, segs[i]["addr"] >> 4
        if method == 1:
            return group_frame(i) * 16 + disp, group_frame(i)
        raise LinkError("external references cannot be linked")

    def frame_of(frame, target_frame):
        method, i = frame
        if method == 0:
            return segs[i]["addr"] >> 4
        if method == 1:
            return group_frame(i)
        if method == 5:
            return target_frame
        raise LinkError(f"frame method {method}")

    relocations = []
    for f in fixups:
        where = segs[f["seg"]]["addr"] + f["at"]
        target, target_frame = target_of(f["target"], f["disp"])
        frame = frame_of(f["frame"], target_frame)
        offset = target - frame * 16 if f["segrel"] else target - (where + 2)
        if f["segrel"] and not 0 <= offset <= 0xFFFF:
            raise LinkError(f"target out of its frame at {where:#x}")
        if f["loc"] in (1, 3):
            old = struct.unpack_from("<H", image, where)[0]
            struct.pack_into("<H", image, where, (old + offset) & 0xFFFF)
        if f["loc"] in (2, 3):
            at = where + (2 if f["loc"] == 3 else 0)
            old = struct.unpack_from("<H", image, at)[0]
            struct.pack_into("<H", image, at, (old + frame) & 0xFFFF)
            relocations.append(at)
        if f["loc"] not in (1, 2, 3):
            raise LinkError(f"location type {f['loc']}")

    if not start:
        raise LinkError("no start address")
    target, target_frame = target_of(start[1], start[2])
    cs = frame_of(start[0], target_frame)
    ip = target - cs * 16
    stack = [s for s in segs[1:] if s["combine"] == 5]
    if stack:
        s = stack[0]
        ss = group_frame(s["group"]) if s["group"] else s["addr"] >> 4
        sp = s["addr"] + s["length"] - ss * 16
    else:
        ss, sp = 0, 0

    header_size = (28 + 4 * len(relocations) + 15) // 16 * 16
    total = header_size + len(image)
    header = struct.pack("<2s13H", b"MZ", total % 512, (total + 511) // 512,
                         len(relocations), header_size // 16, 0, 0xFFFF, ss,
                         sp, 0, ip, cs, 28, 0)
    for at in relocations:
        header += struct.pack("<HH", at & 15, at >> 4)
    header += bytes(header_size - len(header))
    return header + image


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[6], file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        exe = link(data)
    except LinkError as e:
        print(f"omf_link: {e}", file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(exe)
    return 0


if __name__ == "__main__":
    sys.exit(main())
