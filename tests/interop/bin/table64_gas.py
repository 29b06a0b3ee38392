"""Every row of 64-bit mode, and the ordinary rows that BITS 64 keeps, written
as source text, assembled in BITS 64 both by vekt (flat binary) and by GNU as
(linked flat), decoded by objdump: the two decodings must say the same.

Each row gets one line per operand shape: register forms with the registers
that need REX bits, and for a memory slot every address shape that has a
corner in the encoding (r12 and rsp need a SIB byte, r13 and rbp a
displacement; scaled r12 index, displacement sizes, 32-bit addressing with
67h, RIP-relative through [rel x] and [rip+n], absolute [abs n]).  Each line
sits in its own 32-byte slot, so lengths do not shift the others, and
RIP-relative references are compared by the address they reach.

vekt's line must decode like GNU as's line and be no longer, except for the
differences listed in CLASSIFIED, each with the reason: an equivalent
encoding, or a form the table's order picks on purpose.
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
          "WILLAMETTE", "PRESCOTT", "X64", "IA64"}
SKIP_FLAGS = {"UNDOC", "CYRIX", "AMD", "NOLONG"}
CONDITIONS = ["z", "nc", "g"]

# Address shapes: (vekt text, GNU as text).
ADDRESSES = [
    ("[rax]", "[rax]"),
    ("[r12]", "[r12]"),
    ("[r13]", "[r13]"),
    ("[rsp]", "[rsp]"),
    ("[rbp]", "[rbp]"),
    ("[rsp+8]", "[rsp+8]"),
    ("[r12+0x80]", "[r12+0x80]"),
    ("[rbp-8]", "[rbp-8]"),
    ("[r13+rax*2]", "[r13+rax*2]"),
    ("[rbx+r12*4+0x1234]", "[rbx+r12*4+0x1234]"),
    ("[r15+r9*8-0x112233]", "[r15+r9*8-0x112233]"),
    ("[r9*8]", "[r9*8]"),
    ("[eax+ecx*4]", "[eax+ecx*4]"),
    ("[r8d+2]", "[r8d+2]"),
    ("[rel tgt]", "[rip+tgt]"),
    ("[rip+0x10]", "[rip+0x10]"),
    ("[abs 0x1122]", "[0x1122]"),
]
# Register choices per slot and operand position: each needs some REX bit
# in at least one position.
REGS = {"r8": ["r9b", "sil", "bl"], "r16": ["r10w", "si", "r11w"],
        "r32": ["r8d", "ebx", "r13d"], "r64": ["r9", "rbx", "r12"],
        "rm8": ["r14b", "dil", "cl"], "rm16": ["r15w", "bp", "r8w"],
        "rm32": ["r11d", "esi", "r9d"], "rm64": ["r11", "rsp", "r8"],
        "mm": ["mm1", "mm2", "mm3"], "xmm": ["xmm9", "xmm2", "xmm14"]}
FIXED = {"al", "ax", "eax", "rax", "cl", "cx", "ecx", "rcx", "dl", "dx",
         "edx", "rdx", "st0"}
NAMED = {"sreg": "ds", "sreg86": "ds", "sreg386": "fs", "cr": "cr8",
         "dr": "dr1"}
MEM_SIZE = {"m": "", "m16": "word", "m32": "dword", "m64": "qword",
            "m80": "tword", "rm8": "byte", "rm16": "word", "rm32": "dword",
            "rm64": "qword"}
GAS_SIZE = {"byte": "byte ptr", "word": "word ptr", "dword": "dword ptr",
            "qword": "qword ptr", "tword": "tbyte ptr"}
# Memory slots whose size GNU as cannot infer from the other operands.
GAS_MEM_SIZE = {"movsxd": "dword ptr", "cmpxchg16b": "xmmword ptr",
                "cvtsi2ss": "dword ptr", "cvtsi2sd": "dword ptr"}
GAS_IMM_SIZE = {"imm8": "byte ptr", "imm16": "word ptr", "imm32": "dword ptr"}

# Known differences of the decoded text, by mnemonic and what vekt writes:
# each is allowed only where its pattern matches vekt's decoding.
CLASSIFIED = [
    # mov r64, qword n: written qword, the value takes B8+r with the full
    # 64-bit field; GNU as takes C7 with imm32 for a value that fits.
    ("mov", r"^movabs r\w+,0x[0-9a-f]+$", "table order: mov r64, qword n "
     "takes the 64-bit immediate"),
    # mov r64, sreg: with REX.W the register is zero-extended just as with
    # the 32-bit form that GNU as writes; same length.
    ("mov", r"^mov r\w+,[cdefgs]s$", "equivalent: REX.W form of mov r, sreg"),
    # int 3 is CD 03 by the table (int3 is its own mnemonic, CC).
    ("int", r"^int 0x3$", "table order: int imm is CD ib"),
]
# Lines whose length may exceed GNU as's: an explicit near keyword keeps
# the rel32 form that GNU as relaxes to rel8.
LONGER = re.compile(r"\bnear\b")

BRANCHES = {"jmp", "call", "j", "loop", "loope", "loopne", "loopz", "loopnz",
            "jecxz", "jrcxz"}


def read_rows(paths, long_mode):
    rows = []
    for path in paths:
        for number, line in enumerate(open(path), 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            rest = words[2:]
            level = next(i for i, w in enumerate(rest) if w in LEVELS)
            rows.append({"where": f"{os.path.basename(path)}:{number}",
                         "mnemonic": words[0], "long": long_mode,
                         "slots": [] if words[1] == "void" else words[1].split(","),
                         "program": rest[:level],
                         "flags": set(rest[level + 1:])})
    return rows


def usable(row):
    """Whether the row has a BITS 64 meaning that both assemblers write the
    same way."""
    mn, slots, program = row["mnemonic"], row["slots"], row["program"]
    if row["flags"] & SKIP_FLAGS or program in (["-"], []):
        return False
    if program[0] in ("340", "341", "342") or mn in ("jmpe", "equ", "resb"):
        return False
    for s in slots:
        base = s.split(":")[0]
        if base in ("tr", "sreg67", "moffs"):
            return False
        # A far pointer through memory is compared in its m16:64 form only.
        if s.endswith(":far") and not (row["long"] and base == "m64"):
            return False
        if s.endswith(":"):  # far pointers
            return False
    # 16-bit address-size and operand-size forms that 64-bit mode lacks.
    if "310" in program or (mn.startswith("loop") and slots[-1:] == ["ecx"]):
        return False
    if mn in ("jecxz", "jcxz", "loadall", "loadall286", "smint", "smintold"):
        return False
    # Operand sizes GNU as does not take in 64-bit mode.
    if mn in ("push", "pop") and slots and slots[0] in ("imm16", "rm16", "r16"):
        return False
    if mn in ("push", "pop", "jmp", "call") and any(
            s.split(":")[0] in ("m16", "r16", "imm16", "imm32") for s in slots):
        return False
    # The 64-bit rows of these are compared; their older rows are not.
    if row["long"] and mn in ("lar", "lsl", "smsw"):
        return True
    if mn in ("pushaw", "popaw", "pushfw", "popfw", "iretw", "lgdt", "lidt",
              "sgdt", "sidt", "lmsw", "smsw", "lar", "lsl", "ibts", "xbts",
              "umov", "rdshr", "wrshr", "rsdc", "svdc", "rsldt", "svldt",
              "rsts", "svts", "cmpxchg486", "pdistib", "paveb", "pmvzb",
              "pmvnzb", "pmvlzb", "pmvgezb", "paddsiw", "psubsiw", "pmagw",
              "pmulhriw", "pmulhrwc", "pmachriw", "int01", "icebp", "ud0",
              "ud1", "fsetpm", "feni", "fneni", "fdisi", "fndisi", "xstore",
              "retf", "retn", "arpl", "bound", "movsx", "movzx", "enter"):
        return False
    return True


def operand(slot, index, address, row):
    """(vekt text, gas text) for one slot, or None."""
    base, _, modifier = slot.partition(":")
    keyword = {"near": "near ", "short": "short ", "to": "to ",
               "far": "far "}.get(modifier, "")
    gas_keyword = {"short": "short "}.get(modifier, "")
    if base in REGS and not (base.startswith("rm") and address):
        reg = REGS[base][index]
        return keyword + reg, gas_keyword + reg
    if base in FIXED:
        return keyword + base, "st(0)" if base == "st0" else base
    if base in NAMED:
        return NAMED[base], NAMED[base]
    if base == "st":
        if modifier == "to":  # fadd to st1 is fadd st1, st0
            return keyword + f"st{index + 1}", f"st({index + 1}), st"
        return keyword + f"st{index + 1}", f"st({index + 1})"
    if base in MEM_SIZE:
        if not address:
            return None
        size = MEM_SIZE[base]
        gas_size = GAS_SIZE.get(size, "")
        if base == "m":
            # The size vekt takes from a sized immediate beside it.
            sized = [GAS_IMM_SIZE[t.split(":")[0]] for t in row["slots"]
                     if t.split(":")[0] in GAS_IMM_SIZE]
            if any(t.split(":")[0] in REGS for t in row["slots"]):
                sized = []  # a register gives the size
            gas_size = GAS_MEM_SIZE.get(row["mnemonic"], sized[0] if sized else "")
        v, g = address
        if modifier == "far":  # GNU as: rex.w jmp fword ptr [...]
            gas_size = "fword ptr"
        return (f"{keyword}{size} {v}".strip().replace("  ", " "),
                f"{gas_size} {g}".strip())
    if base in ("imm", "imm8", "imm16", "imm32", "imm64", "simm8", "one"):
        if row["mnemonic"] in BRANCHES:
            return keyword + "HERE", gas_keyword + "HERE"
        value = {"one": "1", "simm8": "-3", "imm8": "3"}.get(base)
        if value is None:
            value = "0x12345" if base in ("imm32", "imm64") else "0x12"
            if row["mnemonic"] in ("enter", "int", "in", "out", "aam", "aad") \
                    or "S8" in row["flags"] or base == "imm16":
                value = "0x12"
            if "S8" in row["flags"] and index == len(row["slots"]) - 1:
                value = "3"
        word = {"imm8": "byte ", "imm16": "word ", "imm32": "dword ",
                "imm64": "qword ", "simm8": "byte "}.get(base, "")
        if row["mnemonic"] in ("push",) and base in ("imm8", "simm8"):
            word = "byte "
        return word + value, value
    return None


def instances(row):
    mn = row["mnemonic"]
    family = mn in ("j", "cmov", "set")
    has_mem = any(s.split(":")[0] in MEM_SIZE for s in row["slots"])
    has_reg_form = all(s.split(":")[0] not in ("m", "m16", "m32", "m64", "m80")
                       for s in row["slots"])
    shapes = ([None] if has_reg_form else []) + (ADDRESSES if has_mem else [])
    out = []
    for cond in CONDITIONS if family else [""]:
        for address in shapes:
            made = [operand(s, i, address, row) for i, s in enumerate(row["slots"])]
            if any(m is None for m in made):
                continue
            name = mn + cond
            gas_name = {"sal": "shl", "movsq": "movsq"}.get(name, name)
            if any(s.endswith(":far") for s in row["slots"]):
                gas_name = "rex.w " + gas_name
            gas_made = made
            if mn.startswith("loop"):  # GNU as takes the count register as given
                gas_made = [m for m in made if m[1] != "rcx"]
            v = name + (" " + ", ".join(m[0] for m in made) if made else "")
            g = gas_name + (" " + ", ".join(m[1] for m in gas_made) if gas_made else "")
            out.append((v, g))
    return out


LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*(?:\t(.*))?$")


def decode(path):
    dump = subprocess.run(
        ["objdump", "-D", "-b", "binary", "-M", "intel", "-m", "i386:x86-64",
         path], capture_output=True, text=True, check=True).stdout
    slots = {}
    last = None
    for line in dump.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        nbytes = len(m.group(2).split())
        if m.group(3) is None:
            if last is not None:
                last[2] += nbytes
            continue
        at = int(m.group(1), 16)
        text = re.sub(r"\s+", " ", m.group(3).strip())
        # A RIP-relative operand is compared by the address it reaches.
        text = re.sub(r"\[rip([+-]0x[0-9a-f]+)\]\s*# (0x[0-9a-f]+)",
                      r"[\2]", text)
        text = re.sub(r"\s*#.*$", "", text)
        entry = [at, text, nbytes]
        slots.setdefault(at // 32, []).append(entry)
        last = entry
    return {k: (v[0][1], v[0][2]) for k, v in slots.items()
            if v[0][0] == 32 * k}


def classified(vekt_text, mnemonic, gas_text=""):
    # xchg is symmetric: the table puts its first operand in ModRM reg,
    # GNU as its second.
    if mnemonic == "xchg":
        name, _, ops = gas_text.partition(" ")
        pair = ops.split(",")
        if len(pair) == 2 and vekt_text == f"{name} {pair[1]},{pair[0]}":
            return "equivalent: xchg operands in the other ModRM fields"
    for name, pattern, why in CLASSIFIED:
        if mnemonic == name and re.search(pattern, vekt_text):
            return why
    return None


def assemble(work, items):
    src_v = os.path.join(work, "v.asm")
    src_g = os.path.join(work, "g.s")
    with open(src_v, "w") as v, open(src_g, "w") as g:
        v.write("[bits 64]\n")
        g.write(".intel_syntax noprefix\n")
        # A branch goes to its own slot.
        for k, (_, vl, gl) in enumerate(items):
            vl = re.sub(r"\bHERE\b", f"s{k}", vl)
            gl = re.sub(r"\bHERE\b", f"s{k}", gl)
            v.write(f"s{k}: {vl}\n        times 32-($-s{k}) nop\n")
            g.write(f"s{k}: {gl}\n.fill 32-(.-s{k}),1,0x90\n")
        v.write("tgt: nop\n")
        g.write("tgt: nop\n")
    out_v = os.path.join(work, "v.bin")
    built = subprocess.run([VEKT, "-O9", "-f", "bin", src_v, "-o", out_v],
                           capture_output=True, text=True)
    messages = {}
    for message in built.stderr.splitlines():
        m = re.match(r".*?:(\d+): (.*)", message)
        k = (int(m.group(1)) - 2) // 2 if m else -1
        messages.setdefault(k, []).append(m.group(2) if m else message)
    obj = os.path.join(work, "g.o")
    out_g = os.path.join(work, "g.bin")
    gas = subprocess.run(["as", "--64", "-msyntax=intel", "-mnaked-reg",
                          src_g, "-o", obj], capture_output=True, text=True)
    gas_messages = {}
    for message in gas.stderr.splitlines():
        m = re.match(r".*?:(\d+): (.*)", message)
        if m:
            gas_messages.setdefault((int(m.group(1)) - 2) // 2, []).append(
                m.group(2))
    return built, out_v, gas, obj, out_g, messages, gas_messages


def main():
    require_tool("objdump")
    require_tool("as")
    require_tool("ld")
    templates = os.path.join(os.environ["VEKT_SOURCE_DIR"], "encoder",
                             "templates")
    rows = read_rows(sorted(glob.glob(os.path.join(templates, "long", "*.txt"))),
                     True)
    rows += read_rows(sorted(glob.glob(os.path.join(templates, "*.txt"))), False)
    rows = [r for r in rows if usable(r)]
    items = []
    long_rows = 0
    for row in rows:
        made = instances(row)
        if row["long"]:
            long_rows += 1
            if not made:
                fail(f"{row['where']}: no source text for {row['mnemonic']} "
                     f"{','.join(row['slots'])}")
        items += [(row, v, g) for v, g in made]

    failures, notes = [], []
    dropped = 0
    with tempfile.TemporaryDirectory(prefix="vekt-table64-") as work:
        # GNU as refuses some shapes outright (it knows the instruction has no
        # such form): those lines are dropped from both sides and counted.
        built, out_v, gas, obj, out_g, messages, gas_messages = assemble(work, items)
        refused = {k for k, m in gas_messages.items()
                   if any("rror" in x for x in m)}
        dropped = len(refused)
        if refused:
            kept = [it for k, it in enumerate(items) if k not in refused]
            for k in sorted(refused):
                row, v, _ = items[k]
                if row["long"] and "[r8d" not in v and "[eax" not in v:
                    failures.append(f"{row['where']}: GNU as refuses '{items[k][2]}': "
                                    f"{gas_messages[k]}")
            items = kept
            built, out_v, gas, obj, out_g, messages, gas_messages = assemble(work, items)
        if gas.returncode != 0:
            fail("GNU as failed: " + gas.stderr[:2000])
        for k, m in messages.items():
            if 0 <= k < len(items):
                failures.append(f"{items[k][0]['where']}: '{items[k][1]}': "
                                f"{'; '.join(m)}")
            else:
                failures.append("; ".join(m))
        if built.returncode != 0:
            for f in failures[:50]:
                print(f"FAIL {f}")
            fail("vekt failed")
        subprocess.run(["ld", "-o", out_g, "--oformat=binary", "-Ttext=0",
                        "-e", "0", obj], check=True, capture_output=True)
        mine, theirs = decode(out_v), decode(out_g)
        for k, (row, v, g) in enumerate(items):
            a, b = mine.get(k), theirs.get(k)
            if a is None or b is None:
                failures.append(f"{row['where']}: '{v}': nothing decoded")
                continue
            if a[0] != b[0]:
                why = classified(a[0], row["mnemonic"], b[0])
                if why:
                    notes.append(f"{row['where']}: '{v}': {a[0]} / as: {b[0]} ({why})")
                else:
                    failures.append(f"{row['where']}: '{v}': vekt {a[0]} / as {b[0]}")
                continue
            if a[1] > b[1] and not LONGER.search(v):
                failures.append(f"{row['where']}: '{v}': {a[1]} bytes, "
                                f"as takes {b[1]}")

    print(f"{len(items)} lines of {len(rows)} rows ({long_rows} of 64-bit mode) "
          f"compared with GNU as ({dropped} shapes GNU as refuses left out); "
          f"{len(notes)} classified differences")
    for n in notes[:20]:
        print(f"classified: {n}")
    for f in failures:
        print(f"FAIL {f}")
    if failures:
        fail(f"{len(failures)} problem(s)")


main()
