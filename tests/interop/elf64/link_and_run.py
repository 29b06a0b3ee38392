"""ELF64 objects linked by the GNU tools and run: C functions calling
assembly and assembly calling the C library through the PLT, by the SysV
convention, in a position-independent executable (gcc's default) with
RIP-relative data; a shared library that reaches an external through the
GOT and calls back into the program through the PLT (gcc -shared, no text
relocations); the absolute 32-bit relocations chosen by how the processor
extends the field; and a generated program of 10,000 lines whose result is
computed here as well.  readelf and objdump must read every object without
a warning."""

import os
import random
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "elf", "lib"))
import elfcheck  # noqa: E402

FUNCS = """\
        bits 64
        default rel
        global add_pair:function add_pair.end - add_pair
        global report:function
        global asm_total:data 4
        extern printf
        extern c_value
        section .text
; long add_pair(long a, long b): a + b, also added to asm_total
add_pair:
        lea rax, [rdi + rsi]
        add [asm_total], eax
        ret
.end:
; void report(int n): printf("%s %d %d\\n", name_text, n, c_value)
report:
        push rbx                ; keeps the stack 16-byte aligned at the call
        mov edx, edi
        mov rcx, [c_value wrt ..gotpcrel]
        mov ecx, [rcx]
        lea rsi, [name_text]
        lea rdi, [format]
        xor eax, eax            ; no vector registers used
        call printf wrt ..plt
        pop rbx
        ret
        section .data
asm_total: dd 1000
format: db "%s %d %d", 10, 0
name_text: db "report", 0
        section .bss
scratch: resb 64
        section .note.GNU-stack noalloc noexec nowrite progbits
"""

MAIN = """\
#include <stdio.h>
long add_pair(long a, long b);
void report(int n);
extern int asm_total;
int c_value = 77;
int main(void) {
  printf("%ld\\n", add_pair(20, 22));
  printf("%ld\\n", add_pair(-5, 2));
  printf("%ld\\n", add_pair(0x100000000L, 1));
  printf("%d\\n", asm_total);
  report(5);
  return 0;
}
"""

MAIN_EXPECTED = "42\n-3\n4294967297\n1040\nreport 5 77\n"

LIBRARY = """\
        bits 64
        default rel
        global lib_get:function
        global lib_bump:function
        extern host_value
        extern host_hook
        section .text
; int lib_get(void): *host_value (through the GOT) + bonus
lib_get:
        mov rax, [host_value wrt ..gotpcrel]
        mov eax, [rax]
        add eax, [bonus]
        ret
; void lib_bump(void): *host_value += 1, then host_hook() through the PLT
lib_bump:
        mov rcx, [host_value wrt ..gotpcrel]
        inc dword [rcx]
        push rbx                ; 16-byte stack alignment at the call
        call host_hook wrt ..plt
        pop rbx
        ret
        section .data
bonus:  dd 10
        section .note.GNU-stack noalloc noexec nowrite progbits
"""

HOST = """\
#include <stdio.h>
int lib_get(void);
int lib_bump(void);
int host_value = 5;
void host_hook(void) { printf("hook %d\\n", host_value); }
int main(void) {
  printf("%d\\n", lib_get());
  lib_bump();
  printf("%d\\n", host_value);
  host_value = 100;
  printf("%d\\n", lib_get());
  return 0;
}
"""

# Which absolute 32-bit type each field takes: sign-extended fields
# (64-bit addressing, immediates of 64-bit operations and of push) are
# R_X86_64_32S, zero-extended ones R_X86_64_32.  A WRT on a target in the
# same section still reaches the object.
FIELDS = """\
        bits 64
        section .text
        mov rdi, [abs var]      ; 32S
        push qword var          ; 32S
        add rax, var            ; 32S
        mov qword [rbx], var    ; 32S
        mov eax, var            ; 32
        mov eax, [eax + var]    ; 32, a 32-bit address
        mov rax, var            ; 64
        mov rax, [rel here wrt ..gotpcrel]  ; GOTPCREL, not the bytes at here
        call here wrt ..plt     ; PLT32
        global here
here:   ret
        section .data
var:    dd var                  ; 32
        dq var                  ; 64
"""

FIELD_TYPES = (["R_X86_64_32S"] * 4 + ["R_X86_64_32"] * 2 +
               ["R_X86_64_64", "R_X86_64_GOTPCREL", "R_X86_64_PLT32"])
DATA_FIELD_TYPES = ["R_X86_64_32", "R_X86_64_64"]

MASK = (1 << 64) - 1


def sext32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def generated_program(lines_wanted, seed):
    """A 64-bit program of about lines_wanted lines that mixes table loads,
    64-bit arithmetic, r8-r15, calls and conditional jumps, and prints rbx
    in hex; returns (source, the hex text it must print)."""
    rnd = random.Random(seed)
    tab = [rnd.randint(-2**31, 2**31 - 1) for _ in range(256)]
    funcs = [rnd.randint(-2**31, 2**31 - 1) for _ in range(64)]
    body = []
    rbx = 0
    n = 0
    while len(body) < lines_wanted:
        kind = rnd.randrange(6)
        n += 1
        if kind == 0:
            i = rnd.randrange(len(tab))
            body += [f"        mov rax, [tab + {8 * i}]", "        add rbx, rax"]
            rbx = (rbx + tab[i]) & MASK
        elif kind == 1:
            c = rnd.randint(-2**31, 2**31 - 1)
            body.append(f"        imul rbx, rbx, {c}")
            rbx = (rbx * c) & MASK
        elif kind == 2:
            c = rnd.randint(-2**31, 2**31 - 1)
            k = rnd.randrange(1, 64)
            body += [f"        xor rbx, {c}", f"        rol rbx, {k}"]
            rbx = (rbx ^ (c & MASK)) & MASK
            rbx = ((rbx << k) | (rbx >> (64 - k))) & MASK
        elif kind == 3:
            f = rnd.randrange(len(funcs))
            body.append(f"        call f{f}")
            rbx = (3 * rbx + funcs[f]) & MASK
        elif kind == 4:
            c = rnd.randint(-2**31, 2**31 - 1)
            body += ["        test bl, 1", f"        jz .skip{n}",
                     f"        add rbx, {c}", f".skip{n}:"]
            if rbx & 1:
                rbx = (rbx + c) & MASK
        else:
            r = rnd.choice(["r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15"])
            k = rnd.randrange(1, 64)
            body += [f"        mov {r}, rbx", f"        shr {r}, {k}",
                     f"        xor rbx, {r}"]
            rbx ^= rbx >> k
    lines = ["        bits 64", "        default rel", "        global _start",
             "        section .text", "_start:", "        xor ebx, ebx"]
    lines += body
    lines += [
        "        lea rdi, [buf + 15]",
        "        lea rsi, [digits]",
        "        mov ecx, 16",
        ".hex:   mov eax, ebx",
        "        and eax, 15",
        "        mov al, [rsi + rax]",
        "        mov [rdi], al",
        "        dec rdi",
        "        shr rbx, 4",
        "        dec ecx",
        "        jnz .hex",
        "        mov eax, 1",
        "        mov edi, 1",
        "        lea rsi, [buf]",
        "        mov edx, 17",
        "        syscall",
        "        mov eax, 60",
        "        xor edi, edi",
        "        syscall",
    ]
    for i, k in enumerate(funcs):
        lines += [f"f{i}:    lea rbx, [rbx + rbx * 2 + {k}]", "        ret"]
    lines += ["        section .data", "digits: db \"0123456789abcdef\"",
              "buf:    times 16 db 0", "        db 10", "tab:"]
    lines += [f"        dq {v}" for v in tab]
    lines.append("        section .note.GNU-stack noalloc noexec nowrite progbits")
    return "\n".join(lines) + "\n", f"{rbx:016x}\n"


def read(work, obj):
    readelf, objdump = elfcheck.read_object(work, obj)
    if "ELF64" not in readelf or "X86-64" not in readelf:
        elfcheck.fail(f"{obj} is not an x86-64 ELF64 object:\n{readelf}")
    return readelf, objdump


def relocation_types(readelf, section):
    """The relocation types of one relocation section, in order."""
    types, inside = [], False
    for line in readelf.splitlines():
        if line.startswith("Relocation section"):
            inside = f"'{section}'" in line
        elif inside and line.strip() and line.split()[0][0] in "0123456789abcdef":
            parts = line.split()
            if len(parts) > 2 and parts[2].startswith("R_X86_64"):
                types.append(parts[2])
    return types


def main():
    elfcheck.require_tool("ld", "gcc", "readelf", "objdump")
    with tempfile.TemporaryDirectory(prefix="vekt-elf64-") as work:
        with open(os.path.join(work, "main.c"), "w") as f:
            f.write(MAIN)
        obj = elfcheck.assemble(work, "funcs", FUNCS, fmt="elf64")
        readelf, _ = read(work, obj)
        elfcheck.expect_lines(readelf, [
            r"R_X86_64_PLT32 +0+ printf - 4$",
            r"R_X86_64_GOTPCREL +0+ c_value - 4$",
            r"R_X86_64_PC32 +0+ \.data \+ [0-9a-f]+$",
            r": 0+ +\d+ FUNC +GLOBAL DEFAULT +1 add_pair$",
            r": 0+ +4 OBJECT +GLOBAL DEFAULT +2 asm_total$",
        ], "funcs.o")
        elfcheck.run(["gcc", "-pie", "main.c", "funcs.o", "-o", "prog"],
                     work, "gcc -pie")
        elfcheck.run_program(work, ["./prog"], MAIN_EXPECTED, "prog")
        print("ok position-independent C program")

        obj = elfcheck.assemble(work, "lib", LIBRARY, fmt="elf64")
        readelf, _ = read(work, obj)
        elfcheck.expect_lines(readelf, [
            r"R_X86_64_GOTPCREL +0+ host_value - 4$",
            r"R_X86_64_PLT32 +0+ host_hook - 4$",
        ], "lib.o")
        elfcheck.run(["gcc", "-shared", "-o", "libvk.so", "lib.o"], work,
                     "gcc -shared")
        dynamic = elfcheck.run(["readelf", "-d", "-W", "libvk.so"], work,
                               "readelf -d")
        if "TEXTREL" in dynamic:
            elfcheck.fail(f"the library has text relocations:\n{dynamic}")
        with open(os.path.join(work, "host.c"), "w") as f:
            f.write(HOST)
        elfcheck.run(["gcc", "host.c", "-L.", "-lvk", "-o", "host"], work,
                     "gcc host")
        elfcheck.run_program(work, ["./host"], "15\nhook 6\n6\n110\n", "host")
        print("ok shared library")

        obj = elfcheck.assemble(work, "fields", FIELDS, fmt="elf64")
        readelf, _ = read(work, obj)
        for section, want in ((".rela.text", FIELD_TYPES),
                              (".rela.data", DATA_FIELD_TYPES)):
            got = relocation_types(readelf, section)
            if got != want:
                elfcheck.fail(f"{section}: {got}, expected {want}")
        print("ok absolute field types")

        for level in ("-O0", "-O2"):
            source, expected = generated_program(10000, 2026)
            obj = elfcheck.assemble(work, "big", source, [level], fmt="elf64")
            read(work, obj)
            elfcheck.run(["ld", "-o", "big", "big.o"], work, "ld big")
            elfcheck.run_program(work, ["./big"], expected, f"big {level}")
            print(f"ok generated program {level}")


main()
