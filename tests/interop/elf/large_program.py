"""A generated program of several thousand lines: a chain of functions in
vekt assembly, with data and bss tables, conditional jumps over padding of
many sizes (short and near forms), small backward loops and calls into C,
linked with gcc -m32 and run at -O0 and -O2.  Forward jumps over long
padding are written "near": left to the optimiser, each would take a pass
of its own to settle (a jump is sized against the target's offset from the
previous pass), and a few hundred of them outrun the -O2 pass limit.
Backward jumps, whose targets are known, take either form by themselves.  The expected result is
computed here with the same 32-bit arithmetic."""

import os
import random
import re
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import elfcheck  # noqa: E402

COUNT = 400
MASK = 0xFFFFFFFF


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def c_mix(x):
    return ((x * 2654435761) ^ (x >> 13)) & MASK


def generate():
    rng = random.Random(1994)
    lines = ["        global run_all:function",
             "        extern c_mix",
             "        section .text",
             "run_all:",
             "        push ebx",
             "        mov dword [acc], 0x12345678",
             "        call f0",
             "        mov eax, [acc]",
             "        pop ebx",
             "        ret"]
    table = [rng.getrandbits(32) for _ in range(COUNT)]
    acc = 0x12345678
    scratch = [0] * 16
    for i in range(COUNT):
        k = rng.getrandbits(16) | 1
        c = rng.getrandbits(32)
        r = rng.randrange(1, 32)
        t = rng.getrandbits(32)
        p = rng.choice([0, 3, 60, 90, 100, 130, 200, 400])
        q = rng.choice([0, 1, 60, 100, 125, 128, 300])
        m = rng.choice([0, 0, 20, 130])
        loops = rng.randrange(1, 6)
        slot = i % 16
        lines += [
            f"f{i}:",
            "        mov eax, [acc]",
            f"        imul eax, eax, {k}",
            f"        add eax, [table + {4 * i}]",
            f"        xor eax, 0x{c:08X}",
            f"        rol eax, {r}",
            f"        cmp eax, 0x{t:08X}",
            "        jae .big" if p <= 100 else "        jae near .big",
            f"        add eax, {i}",
            f"        times {p} nop",
            "        jmp .join" if q <= 100 else "        jmp near .join",
            f".big:   sub eax, {i}",
            f"        times {q} nop",
            f".join:  mov ecx, {loops}",
            ".loop:  add eax, ecx",
            "        rol eax, 1",
            f"        times {m} nop",
            "        dec ecx",
            "        jnz .loop",
            f"        add eax, [scratch + {4 * slot}]",
            f"        mov [scratch + {4 * slot}], eax",
            "        mov [acc], eax",
        ]
        x = acc * k & MASK
        x = (x + table[i]) & MASK
        x ^= c
        x = rol(x, r)
        x = (x + i) & MASK if x < t else (x - i) & MASK
        for n in range(loops, 0, -1):
            x = rol((x + n) & MASK, 1)
        x = (x + scratch[slot]) & MASK
        scratch[slot] = x
        acc = x
        if i % 50 == 49:
            lines += ["        push eax",
                      "        call c_mix",
                      "        add esp, 4",
                      "        mov [acc], eax"]
            acc = c_mix(acc)
        lines.append(f"        call f{i + 1}" if i + 1 < COUNT else "")
        lines.append("        ret")
    lines += ["        section .data",
              "acc:    dd 0",
              "table:"]
    lines += [f"        dd 0x{v:08X}" for v in table]
    lines += ["        section .bss",
              "scratch: resd 16"]
    return "\n".join(lines) + "\n", acc


C_MAIN = """\
#include <stdio.h>

unsigned run_all(void);
unsigned c_mix(unsigned x) { return (x * 2654435761u) ^ (x >> 13); }

int main(void) {
  printf("%08x\\n", run_all());
  return 0;
}
"""


def main():
    elfcheck.require_tool("gcc", "readelf", "objdump")
    source, result = generate()
    if source.count("\n") < 5000:
        elfcheck.fail("the generated program is too small to mean much")
    with tempfile.TemporaryDirectory(prefix="vekt-elf-") as work:
        if not elfcheck.can_link_32bit_c(work):
            print("SKIP: gcc-multilib not found")
            sys.exit(77)
        with open(os.path.join(work, "main.c"), "w") as f:
            f.write(C_MAIN)
        text_size = {}
        for level in ("-O0", "-O2"):
            obj = elfcheck.assemble(work, "big", source, [level])
            readelf, objdump = elfcheck.read_object(work, obj)
            for line in readelf.splitlines():
                m = re.search(r"\] \.text +PROGBITS +\w+ +\w+ +(\w+)", line)
                if m:
                    text_size[level] = int(m.group(1), 16)
            # Short and near forms of the loop jump (jne) both occur.
            elfcheck.expect_lines(objdump, [r"\s75 [0-9a-f]{2}\s+jne",
                                            r"\s0f 85 [0-9a-f ]{11}\s+jne"],
                                  f"big.o {level}")
            elfcheck.run(["gcc", "-m32", "-no-pie", "-Wl,-z,noexecstack",
                          "main.c", "big.o", "-o", "big"], work, "gcc")
            elfcheck.run_program(work, ["./big"], f"{result:08x}\n",
                                 f"big {level}")
            print(f"ok large program {level} ({source.count(chr(10))} lines)")
        # The optimiser shortened the forward jumps left to it.
        if not text_size["-O2"] < text_size["-O0"]:
            elfcheck.fail(f".text sizes {text_size}")


main()
