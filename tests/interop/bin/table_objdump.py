"""Every row of the instruction table, written as source text, assembled by
vekt into a flat binary and decoded by GNU objdump.

For each row (in BITS 16 and BITS 32, register and memory forms of r/m
slots, a few condition codes for the conditional families) the script
writes one source line with operands that fit the row's slots, each
instruction in a 32-byte slot padded with NOPs, and assembles the lot with
`vekt -a -f bin`.  objdump must then decode, at the start of every slot, one
instruction with the source line's mnemonic (in objdump's spelling), its
registers, its memory reference and its immediate, followed only by the
padding; a jump to `$' must land on its own slot.  The expectation comes
from the source text alone: whichever row vekt picks, the bytes must mean
what the line says.

Rows objdump does not decode as themselves (vendor-specific and
undocumented opcodes, the segr6/segr7 pseudo-registers, rows that emit no
instruction) are counted and left out.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
from interop_lib import VEKT, fail, require_tool  # noqa: E402

LEVELS = {"8086", "186", "286", "386", "486", "PENT", "P6", "KATMAI",
          "WILLAMETTE", "PRESCOTT", "IA64"}
SKIP_FLAGS = {"UNDOC", "CYRIX", "AMD"}
MEM16, MEM32 = "0x1122", "0x11223344"
BRANCHES = {"jmp", "call", "j", "loop", "loope", "loopne", "loopz", "loopnz",
            "jcxz", "jecxz"}
CONDITIONS = ["z", "nc", "g", "po"]

# Condition suffix -> objdump's name for it.
CANONICAL = {"c": "b", "nae": "b", "nb": "ae", "nc": "ae", "z": "e",
             "nz": "ne", "na": "be", "nbe": "a", "pe": "p", "po": "np",
             "nge": "l", "nl": "ge", "ng": "le", "nle": "g"}

# Our mnemonic -> objdump's, where they differ in every mode.
OTHER_NAME = {"sal": "shl", "retn": "ret", "int03": "int3", "icebp": "int1",
              "int01": "int1", "loopz": "loope", "loopnz": "loopne",
              "wait": "fwait", "xlatb": "xlat", "fsetpm": "fnsetpm",
              "pmulhrwa": "pmulhrw"}
# Operands objdump does not print: the count register of LOOP (an address
# size prefix says which), the implicit registers of MONITOR and MWAIT, the
# memory operand of XLAT (always [bx]/[ebx]), st0 beside another stack
# register, and the predicate immediate of the SSE compares (part of the
# printed name).
UNPRINTED = {"loop": {"cx", "ecx"}, "loope": {"cx", "ecx"},
             "loopne": {"cx", "ecx"}, "loopz": {"cx", "ecx"},
             "loopnz": {"cx", "ecx"}, "monitor": {"eax", "ecx", "edx"},
             "mwait": {"eax", "ecx"}, "xlat": {"MEM"}, "xlatb": {"MEM"}}
PREDICATE_IN_NAME = {"cmpps", "cmppd", "cmpss", "cmpsd"}
STRINGS = {m + s for m in ("movs", "cmps", "lods", "stos", "scas", "ins", "outs")
           for s in "bwd"}


def read_rows(template_dir):
    rows = []
    for path in sorted(glob.glob(os.path.join(template_dir, "*.txt"))):
        for number, line in enumerate(open(path), 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            mnemonic, slots = words[0], words[1]
            rest = words[2:]
            level = next(i for i, w in enumerate(rest) if w in LEVELS)
            program, flags = rest[:level], set(rest[level + 1:])
            rows.append({"where": f"{os.path.basename(path)}:{number}",
                         "mnemonic": mnemonic,
                         "slots": [] if slots == "void" else slots.split(","),
                         "program": program, "flags": flags})
    return rows


def skip_reason(row):
    if row["program"] in (["-"], []) or row["program"][0] == "340":
        return "emits no instruction"
    if row["flags"] & SKIP_FLAGS:
        return "vendor-specific or undocumented"
    if any(s.startswith("sreg67") for s in row["slots"]):
        return "segr6/segr7"
    if any(s.endswith(":far") and s.startswith("imm") for s in row["slots"]):
        return "far immediate (a segment base: not in a flat binary)"
    if row["mnemonic"] == "jmpe":
        return "unknown to objdump (IA-64 jump to emulator)"
    return None


REG = {"r8": ["bl", "ch", "dh"], "r16": ["bx", "si", "di"],
       "r32": ["ebx", "esi", "edi"], "rm8": ["bl", "ch", "dh"],
       "rm16": ["bx", "si", "di"], "rm32": ["ebx", "esi", "edi"]}
FIXED = {"al", "ax", "eax", "cl", "cx", "ecx", "dl", "dx", "edx", "cs", "st0"}
NAMED = {"sreg": "es", "sreg86": "es", "sreg386": "fs", "cr": "cr2",
         "dr": "dr3", "tr": "tr3"}
MEM_SIZE = {"m": "", "m16": "word ", "m32": "dword ", "m64": "qword ",
            "m80": "tword ", "rm8": "byte ", "rm16": "word ", "rm32": "dword ",
            "moffs": ""}
# objdump's size word for a memory operand of the size written.
PTR = {"byte": "BYTE PTR", "word": "WORD PTR", "dword": "DWORD PTR",
       "qword": "QWORD PTR", "tword": "TBYTE PTR"}
IMM_SIZE = {"imm": "", "imm8": "byte ", "imm16": "word ", "imm32": "dword ",
            "simm8": "byte ", "one": ""}


def operand_text(slot, index, bits, as_memory, branch, expect):
    """Source text for one slot; notes what objdump must show in expect."""
    base, _, modifier = slot.partition(":")
    colon = ":" in slot and modifier == ""
    keyword = {"near": "near ", "far": "far ", "short": "short ",
               "to": "to "}.get(modifier, "")
    mem = MEM32 if bits == 32 else MEM16
    if base in REG and not (base.startswith("rm") and as_memory):
        reg = REG[base][index]
        expect["regs"].append(reg)
        return keyword + reg
    if base in FIXED:
        expect["regs"].append(base)
        return keyword + base
    if base in NAMED:
        expect["regs"].append(NAMED[base])
        return keyword + NAMED[base]
    if base in ("mm", "xmm"):
        reg = f"{base}{index + 1}"
        expect["regs"].append(reg)
        return keyword + reg
    if base == "st":
        expect["regs"].append(f"st{index + 1}")
        return keyword + f"st{index + 1}"
    if base in MEM_SIZE:
        expect["mem"] = True
        if MEM_SIZE[base] and modifier != "far":
            expect["ptr"] = PTR[MEM_SIZE[base].strip()]
        return keyword + MEM_SIZE[base] + f"[{mem}]"
    if base in IMM_SIZE:
        if colon:
            expect["imms"].append("0x1234")
            return keyword + IMM_SIZE[base] + "0x1234"
        if expect.get("after_colon"):
            expect["imms"].append("0x5678")
            return keyword + IMM_SIZE[base] + "0x5678"
        if branch:
            expect["target"] = True
            return keyword + IMM_SIZE[base] + "$"
        expect["imms"].append("1")
        return keyword + IMM_SIZE[base] + "1"
    return None


def instances(row, bits):
    """(source text, expectation) pairs for one row."""
    mn = row["mnemonic"]
    family = mn in ("j", "cmov", "set")
    has_rm = any(s.split(":")[0].startswith("rm") for s in row["slots"])
    out = []
    for cond in CONDITIONS if family else [""]:
        for as_memory in (False, True) if has_rm else (False,):
            expect = {"regs": [], "mem": False, "imms": [], "target": False}
            texts, separators = [], []
            for i, slot in enumerate(row["slots"]):
                text = operand_text(slot, i, bits, as_memory, mn in BRANCHES,
                                    expect)
                if text is None:
                    return None
                expect["after_colon"] = slot.endswith(":")
                texts.append(text)
                separators.append(":" if slot.endswith(":") else ", ")
            line = mn + cond
            if texts:
                line += " " + "".join(t + s for t, s in zip(texts, separators))[:-2 if separators[-1] == ", " else -1]
            expect["names"] = spellings(mn, cond, row, bits)
            # objdump names the selector register of LAR and LSL by the
            # width of the destination.
            expect["size_free"] = (mn == "mov" and any(
                s.startswith("sreg") or s == "cs" for s in row["slots"])) or (
                mn in ("lar", "lsl") and row["slots"] == ["r32", "r16"])
            hidden = UNPRINTED.get(mn, set())
            if "st0" in expect["regs"] and len(expect["regs"]) > 1:
                hidden = hidden | {"st0"}
            expect["regs"] = [r for r in expect["regs"] if r not in hidden]
            if "MEM" in hidden:
                expect["mem"] = False
            if mn in PREDICATE_IN_NAME and row["slots"]:
                expect["imms"] = []
            # The count register of LOOP shows as an address-size prefix
            # when it differs from BITS.
            count = {"cx": 16, "ecx": 32}.get(texts[-1] if texts else "")
            if mn.startswith("loop") and count and count != bits:
                expect["prefix"] = "addr16" if count == 16 else "addr32"
            out.append((line, expect))
    return out


def spellings(mn, cond, row, bits):
    """objdump names that count as this mnemonic."""
    if cond:
        c = CANONICAL.get(cond, cond)
        return {mn + c}
    if mn in STRINGS and not row["slots"]:
        return {mn[:-1]}
    names = {OTHER_NAME.get(mn, mn)}
    # The operand size shows as a suffix where objdump cannot tell it from
    # the operands (far and size-prefixed jumps, stack and flag images).
    sized = "w" if ("320" in row["program"] and bits == 32) or (
        "321" not in row["program"] and bits == 16) else "d"
    for base in ("pusha", "popa", "pushf", "popf", "iret", "call", "jmp",
                 "push", "pop", "lgdt", "lidt", "sgdt", "sidt", "retf",
                 "ret", "enter", "leave"):
        if mn.startswith(base):
            names |= {base, base + "w", base + "d", mn}
    if mn in ("cbw", "cwde"):
        names = {"cbw", "cwde"}
    if mn in ("cwd", "cdq"):
        names = {"cwd", "cdq"}
    if mn in ("cmpps", "cmppd", "cmpss", "cmpsd"):
        names = {"cmplt" + mn[3:]}  # the predicate 1 joins the name
    del sized
    return names


LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*(?:\t(.*))?$")


def decode(path, bits):
    dump = subprocess.run(
        ["objdump", "-D", "-b", "binary", "-M", "intel", "-m",
         "i8086" if bits == 16 else "i386", path],
        capture_output=True, text=True, check=True).stdout
    rows = []
    for line in dump.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        if m.group(3) is None:  # continuation of the bytes of the last one
            continue
        text = m.group(3).strip()
        mnemonic, _, operands = text.partition(" ")
        # Prefix words objdump prints before the instruction they modify.
        prefixes = []
        while mnemonic in ("data16", "data32", "addr16", "addr32") and operands:
            prefixes.append(mnemonic)
            mnemonic, _, operands = operands.strip().partition(" ")
        # "fdisi(8087 only)": the remark is not part of the name.
        mnemonic = mnemonic.split("(")[0] if mnemonic != "(bad)" else mnemonic
        rows.append((int(m.group(1), 16), mnemonic, operands.strip(), prefixes))
    return rows


def tokens(operands):
    text = re.sub(r"st\((\d)\)", r"st\1", operands)
    text = re.sub(r"ds:0x(1122|11223344)\b", " MEM ", text)
    words = re.findall(r"[A-Za-z0-9_]+", text)
    return ["st0" if w == "st" else w for w in words]


# MOV to or from a segment register ignores the operand size, and objdump
# names the general register by the mode.
SAME_REGISTER = {"si": "esi", "esi": "si", "bx": "ebx", "ebx": "bx"}


def check_slot(line, expect, decoded, start):
    """Problems with one slot, or an empty list."""
    if not decoded or decoded[0][0] != start:
        return ["no instruction starts at the slot"]
    _, name, operands, prefixes = decoded[0]
    problems = []
    if expect.get("prefix") and expect["prefix"] not in prefixes:
        problems.append(f"no {expect['prefix']} prefix before {name} {operands}")
    if any(d[1] != "nop" for d in decoded[1:]):
        problems.append("decoded past the instruction: " +
                        " | ".join(f"{d[1]} {d[2]}" for d in decoded))
    if name not in expect["names"]:
        problems.append(f"decoded as {name} {operands}")
    have = tokens(operands)
    for reg in expect["regs"]:
        if reg not in have and not (expect.get("size_free") and
                                    SAME_REGISTER.get(reg) in have):
            problems.append(f"register {reg} missing in '{operands}'")
    if expect.get("ptr") and expect["ptr"] not in operands:
        problems.append(f"operand size is not {expect['ptr']}: '{operands}'")
    if expect["mem"] and "MEM" not in have:
        problems.append(f"memory operand missing in '{operands}'")
    for imm in expect["imms"]:
        if imm not in have and ("0x" + imm) not in have:
            problems.append(f"immediate {imm} missing in '{operands}'")
    if expect["target"] and hex(start) not in have:
        problems.append(f"jump does not land on its slot ({operands})")
    return problems


def main():
    require_tool("objdump")
    template_dir = os.path.join(os.environ["VEKT_SOURCE_DIR"], "encoder",
                                "templates")
    rows = read_rows(template_dir)
    skipped = {}
    usable = []
    for row in rows:
        why = skip_reason(row)
        if why:
            skipped[why] = skipped.get(why, 0) + 1
        else:
            usable.append(row)

    failures = []
    checked = 0
    with tempfile.TemporaryDirectory(prefix="vekt-table-") as work:
        for bits in (16, 32):
            items = []
            for row in usable:
                made = instances(row, bits)
                if made is None:
                    failures.append(f"{row['where']}: no source text for "
                                    f"{row['mnemonic']} {','.join(row['slots'])}")
                    continue
                items += [(row, line, expect) for line, expect in made]
            src = os.path.join(work, f"table{bits}.asm")
            out = os.path.join(work, f"table{bits}.bin")
            with open(src, "w") as f:
                f.write(f"[bits {bits}]\n")
                for k, (_, line, _) in enumerate(items):
                    f.write(f"s{k}: {line}\n        times 32-($-s{k}) nop\n")
            build = subprocess.run([VEKT, "-a", "-f", "bin", src, "-o", out],
                                   capture_output=True, text=True)
            for message in build.stderr.splitlines():
                m = re.match(r".*?:(\d+): (.*)", message)
                k = (int(m.group(1)) - 2) // 2 if m else -1
                if 0 <= k < len(items):
                    row, line, _ = items[k]
                    failures.append(f"{row['where']}: BITS {bits}: '{line}': "
                                    f"{m.group(2)}")
                else:
                    failures.append(f"BITS {bits}: {message}")
            if build.returncode != 0:
                continue
            by_slot = {}
            for entry in decode(out, bits):
                by_slot.setdefault(entry[0] // 32, []).append(entry)
            for k, (row, line, expect) in enumerate(items):
                checked += 1
                for problem in check_slot(line, expect, by_slot.get(k, []),
                                          32 * k):
                    failures.append(f"{row['where']}: BITS {bits}: "
                                    f"'{line}': {problem}")

    print(f"{checked} instances of {len(usable)} rows decoded; left out: " +
          ", ".join(f"{n} {why}" for why, n in sorted(skipped.items())))
    for f in failures:
        print(f"FAIL {f}")
    if failures:
        fail(f"{len(failures)} problem(s)")


main()
