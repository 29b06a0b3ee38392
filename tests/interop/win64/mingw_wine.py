"""Win64 objects read by MinGW-w64's objdump, linked into C programs by
x86_64-w64-mingw32-gcc and run under wine64.

long.obj is 64-bit source (default rel) linked at the default image base,
above 4 GB: C calls its functions with the Microsoft x64 convention (rcx,
rdx, r8, r9, then the stack above the 32-byte shadow space, results in
rax), they call C functions and C library functions with the shadow space
and a 16-byte aligned stack, reach data, BSS and COMMON of both sides
RIP-relatively (stores with immediates after the field make REL32_1..4),
store addresses as dq and mov r64 immediates (ADDR64), and carry ADDR32NB,
SECREL and SECTION fields, checked against the linked image's own headers,
and hand-written .pdata/.xdata entries that the system's unwinder finds.

funcs.obj is the same interface written as 32-bit instructions that mean
the same in 64-bit code (REX-prefixed ones as bytes, addresses loaded into
registers as ADDR32 immediates), so its image is based below 4 GB.
fixture.obj comes from the writer's output calls as 64-bit code makes them,
including fields no instruction has (REL32_3, REL32_5 and longer tails).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.environ["INTEROP_LIB_DIR"], "coff", "lib"))
from interop_lib import SKIP_STATUS, VEKT, fail, require_tool  # noqa: E402
import dumps  # noqa: E402

OBJDUMP = "x86_64-w64-mingw32-objdump"
GCC = "x86_64-w64-mingw32-gcc"
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
FIXTURE = os.environ.get("WIN64_FIXTURE", "")

LONG = """\
; 64-bit code without saying so: the format's default
        default rel
        global sum6, sum_array, vk_call_c, vk_call_five, vk_hello, vk_format
        global vk_exchange, vk_stores, vk_code_addr
        global vk_counter, vk_ptr, vk_fnptr, vk_rva, vk_secrel, vk_secidx
        global vk_marker, vk_buf
        extern c_twice, c_five, c_value, c_bss, c_target, strlen, puts, sprintf
        common vk_common 8

        section .text
; long long sum6(long long a, b, c, d, e, f): four in registers, two on
; the stack above the return address and the 32-byte shadow space
sum6:   lea rax, [rcx+rdx]
        add rax, r8
        add rax, r9
        add rax, [rsp+40]
        add rax, [rsp+48]
        ret
sum6_end:

; long long sum_array(const long long *p, int n)
sum_array:
        xor eax, eax
        movsxd rdx, edx             ; the caller leaves the upper half undefined
        test rdx, rdx
        jz .done
.next:  add rax, [rcx+rdx*8-8]
        dec rdx
        jnz .next
.done:  ret

; int vk_call_c(int x): c_twice(x) + 1, called directly and through a
; pointer stored as a 64-bit address
vk_call_c:
        push rbx
        sub rsp, 32                 ; shadow space; rsp is 16-aligned again
        mov ebx, ecx
        call c_twice
        mov ecx, ebx
        mov ebx, eax
        call [vk_fnptr]
        lea eax, [rax+rbx+1]
        add rsp, 32
        pop rbx
        ret

; long long vk_call_five(void): c_five(1, 2, 3, 4, 5), the fifth on the
; stack above the shadow space
vk_call_five:
        sub rsp, 56
        mov qword [rsp+32], 5
        mov ecx, 1
        mov edx, 2
        mov r8d, 3
        mov r9d, 4
        call c_five
        add rsp, 56
        ret

; size_t vk_hello(void): puts(vk_msg), then strlen(vk_msg)
vk_hello:
        sub rsp, 40
        lea rcx, [vk_msg]
        call puts
        lea rcx, [vk_msg]
        call strlen
        add rsp, 40
        ret

; int vk_format(char *out, int a, int b, int c): sprintf(out, "%d-%d-%d", a, b, c)
vk_format:
        sub rsp, 56
        mov [rsp+32], r9d           ; c goes to the stack, b and a move along
        mov r9d, r8d
        mov r8d, edx
        lea rdx, [vk_fmt]
        call sprintf
        add rsp, 56
        ret

; int vk_exchange(void): c_value += vk_counter, also into vk_buf[1],
; vk_common and c_bss[2]; returns the sum
vk_exchange:
        mov eax, [c_value]
        add eax, [vk_counter]
        mov [c_value], eax
        mov [vk_buf+4], eax
        mov [vk_common], eax
        mov [c_bss+8], eax
        ret

; void vk_stores(void): immediates after RIP-relative displacements
vk_stores:
        mov byte [c_target], 5Ah
        mov word [c_target+2], 1234h
        mov dword [c_target+4], 12345678h
        mov qword [c_target+8], -16
        mov dword [vk_buf+12], 77
        ret

; char *vk_code_addr(void): a 64-bit immediate address
vk_code_addr:
        mov rax, c_target+24
        ret

        section .data
vk_counter: dd 100
            dd 0
vk_ptr:     dq vk_counter
vk_fnptr:   dq c_twice
vk_rva:     dd vk_counter wrt ..imagebase
vk_secrel:  dd vk_marker wrt ..secrel
vk_secidx:  dw seg vk_marker
vk_msg:     db "vekt calls puts", 0
vk_fmt:     db "%d-%d-%d", 0

        section .vkt data align=16
            dd 0, 0, 0
vk_marker:  dd 0x600DF00D

        section .bss
vk_buf:     resd 4

; Hand-written unwind data for sum6: a leaf without prologue.
        section .pdata data
        dd sum6 wrt ..imagebase, sum6_end wrt ..imagebase, sum6_unwind wrt ..imagebase
        section .xdata data
sum6_unwind: db 1, 0, 0, 0            ; version 1, no prologue, no codes
"""

# What both C programs share: the C side of the interface, the checks, and
# the checks of the image-relative, section-relative and section-index
# fields and the unwind entry, which both objects carry alike.
C_COMMON = r"""
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

extern int vk_counter, vk_marker;
extern uint32_t vk_rva, vk_secrel;
extern uint16_t vk_secidx;
extern IMAGE_DOS_HEADER __ImageBase;

int c_value = 7;
int c_bss[4];
unsigned char c_target[48];

/* The canonical frame address is the caller's stack pointer before the
   call, which must be 16-aligned. */
static uintptr_t misaligned;
int c_twice(int x) {
  misaligned |= (uintptr_t)__builtin_dwarf_cfa() & 15;
  return 2 * x;
}

static int failures;
#define CHECK(what, got, want)                                               \
  do {                                                                       \
    long long g_ = (long long)(got), w_ = (long long)(want);                 \
    if (g_ != w_) {                                                          \
      printf("FAIL %s: %#llx, expected %#llx\n", what, g_, w_);              \
      ++failures;                                                            \
    }                                                                        \
  } while (0)

/* The linked section holding p: its 1-based number and its address. */
static int section_of(const void *p, char **start) {
  char *base = (char *)&__ImageBase;
  IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + __ImageBase.e_lfanew);
  IMAGE_SECTION_HEADER *s = IMAGE_FIRST_SECTION(nt);
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
    char *at = base + s[i].VirtualAddress;
    if ((const char *)p >= at && (const char *)p < at + s[i].Misc.VirtualSize) {
      *start = at;
      return i + 1;
    }
  }
  return 0;
}

/* The fields and the unwind entry of the leaf function [begin, end). */
static void check_image(const char *begin, const char *end) {
  CHECK("stack aligned at calls", misaligned, 0);
  CHECK("vk_rva", vk_rva, (char *)&vk_counter - (char *)&__ImageBase);
  char *start = NULL;
  int number = section_of(&vk_marker, &start);
  CHECK("vk_marker", vk_marker, 0x600DF00D);
  CHECK("vk_secidx", vk_secidx, number);
  CHECK("vk_secrel", vk_secrel, (char *)&vk_marker - start);
  if (vk_secrel < 12) CHECK("vk_secrel offset", vk_secrel, 12);

  DWORD64 image = 0;
  PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry((DWORD64)begin + 2, &image, NULL);
  CHECK("unwind entry found", entry != NULL, 1);
  if (entry) {
    CHECK("unwind image", image, (DWORD64)(char *)&__ImageBase);
    CHECK("unwind begin", entry->BeginAddress, begin - (char *)&__ImageBase);
    CHECK("unwind end", entry->EndAddress, end - (char *)&__ImageBase);
  }
}
"""

MAIN64 = C_COMMON + r"""
long long sum6(long long, long long, long long, long long, long long, long long);
long long sum_array(const long long *, int);
int vk_call_c(int);
long long vk_call_five(void);
size_t vk_hello(void);
int vk_format(char *, int, int, int);
int vk_exchange(void);
void vk_stores(void);
unsigned char *vk_code_addr(void);
extern int vk_buf[4];
extern int *vk_ptr;
extern int (*vk_fnptr)(int);
extern long long vk_common;

long long c_five(long long a, long long b, long long c, long long d, long long e) {
  misaligned |= (uintptr_t)__builtin_dwarf_cfa() & 15;
  return a + 10 * b + 100 * c + 1000 * d + 10000 * e;
}

int main(void) {
  static const long long numbers[] = {3, 5, 7, 0x100000000LL, 13};
  CHECK("image above 4 GB", (uintptr_t)&__ImageBase > 0xFFFFFFFFu, 1);
  CHECK("sum6", sum6(1, 2, 3, 4, 0x5000000000LL, 600), 0x5000000000LL + 610);
  CHECK("sum_array", sum_array(numbers, 5), 0x100000000LL + 28);
  CHECK("sum_array empty", sum_array(numbers, 0), 0);
  CHECK("vk_call_c", vk_call_c(20), 81);
  CHECK("vk_call_five", vk_call_five(), 54321);
  fflush(stdout);
  CHECK("vk_hello", vk_hello(), 15);
  fflush(stdout);
  char text[32] = "";
  CHECK("vk_format", vk_format(text, 12, -3, 456), 9);
  CHECK("vk_format text", strcmp(text, "12--3-456"), 0);
  vk_counter = 35;
  CHECK("vk_exchange", vk_exchange(), 42);
  CHECK("c_value", c_value, 42);
  CHECK("vk_buf[1]", vk_buf[1], 42);
  CHECK("vk_common", vk_common, 42);
  CHECK("c_bss[2]", c_bss[2], 42);
  vk_stores();
  CHECK("byte store", c_target[0], 0x5A);
  CHECK("byte store neighbour", c_target[1], 0);
  CHECK("word store", *(uint16_t *)(c_target + 2), 0x1234);
  CHECK("dword store", *(uint32_t *)(c_target + 4), 0x12345678);
  CHECK("qword store", *(int64_t *)(c_target + 8), -16);
  CHECK("qword store neighbour", c_target[16], 0);
  CHECK("bss store", vk_buf[3], 77);
  CHECK("vk_code_addr", vk_code_addr(), c_target + 24);
  CHECK("vk_ptr", vk_ptr, &vk_counter);
  CHECK("vk_fnptr", vk_fnptr, c_twice);
  check_image((char *)sum6, (char *)sum_array);
  printf("%d failures\n", failures);
  return failures ? 1 : 0;
}
"""

FUNCS = """\
        bits 32
        global sum6, sum_array, vk_call_c, vk_hello, vk_exchange
        global vk_counter, vk_rva, vk_secrel, vk_secidx, vk_marker, vk_buf
        extern c_twice, c_value, c_bss, strlen, puts
        common vk_common 8

        section .text
; int sum6(int a, int b, int c, int d, int e, int f)
sum6:   lea eax, [ecx+edx]
        db 0x44, 0x01, 0xC0         ; add eax, r8d
        db 0x44, 0x01, 0xC8         ; add eax, r9d
        add eax, [esp+40]           ; past the return address and the shadow space
        add eax, [esp+48]
        ret
sum6_end:

; int sum_array(const int *p, int n)
sum_array:
        xor eax, eax
        mov edx, edx                ; the caller leaves the upper half undefined
        test edx, edx
        jz .done
.next:  add eax, [ecx+edx*4-4]
        sub edx, 1
        jnz .next
.done:  ret

; int vk_call_c(int x): c_twice(x) + 1
vk_call_c:
        db 0x48, 0x83, 0xEC, 40     ; sub rsp, 40: shadow space, aligned stack
        call c_twice
        add eax, 1
        db 0x48, 0x83, 0xC4, 40     ; add rsp, 40
        ret

; size_t vk_hello(void): puts(vk_msg), then strlen(vk_msg)
vk_hello:
        db 0x48, 0x83, 0xEC, 40
        mov ecx, vk_msg
        call puts
        mov ecx, vk_msg
        call strlen
        db 0x48, 0x83, 0xC4, 40
        ret

; int vk_exchange(void): c_value += vk_counter, also into vk_buf[1],
; vk_common and c_bss[2]; returns the sum
vk_exchange:
        mov ecx, c_value
        mov edx, vk_counter
        mov eax, [ecx]
        add eax, [edx]
        mov [ecx], eax
        mov edx, vk_buf
        mov [edx+4], eax
        mov edx, vk_common
        mov [edx], eax
        mov edx, c_bss
        mov [edx+8], eax
        ret

        section .data
vk_counter: dd 100
vk_rva:     dd vk_counter wrt ..imagebase
vk_secrel:  dd vk_marker wrt ..secrel
vk_secidx:  dw seg vk_marker
vk_msg:     db "vekt calls puts", 0

        section .vkt data align=16
            dd 0, 0, 0
vk_marker:  dd 0x600DF00D

        section .bss
vk_buf:     resd 4

; Hand-written unwind data for sum6: a leaf without prologue.
        section .pdata data
        dd sum6 wrt ..imagebase, sum6_end wrt ..imagebase, sum6_unwind wrt ..imagebase
        section .xdata data
sum6_unwind: db 1, 0, 0, 0            ; version 1, no prologue, no codes
"""

MAIN = C_COMMON + r"""
int sum6(int, int, int, int, int, int);
int sum_array(const int *, int);
int vk_call_c(int);
size_t vk_hello(void);
int vk_exchange(void);
extern int vk_buf[4];
extern long long vk_common;

void fx_store(void);
char *fx_addr(void);
char *fx_lea(void);
int fx_call(void);
extern unsigned char fx_fields[];

int main(void) {
  static const int numbers[] = {3, 5, 7, 11, 13};
  CHECK("sum6", sum6(1, 2, 3, 4, 50, 600), 660);
  CHECK("sum_array", sum_array(numbers, 5), 39);
  CHECK("sum_array empty", sum_array(numbers, 0), 0);
  CHECK("vk_call_c", vk_call_c(20), 41);
  fflush(stdout);
  CHECK("vk_hello", vk_hello(), 15);
  fflush(stdout);
  vk_counter = 35;
  CHECK("vk_exchange", vk_exchange(), 42);
  CHECK("c_value", c_value, 42);
  CHECK("vk_buf[1]", vk_buf[1], 42);
  CHECK("vk_common", vk_common, 42);
  CHECK("c_bss[2]", c_bss[2], 42);

  check_image((char *)sum6, (char *)sum_array);

  fx_store();
  CHECK("REL32_1 store", c_target[0], 0x5A);
  CHECK("REL32_1 neighbour", c_target[1], 0);
  CHECK("REL32_2 store", *(uint16_t *)(c_target + 2), 0x1234);
  CHECK("REL32_4 store", *(uint32_t *)(c_target + 4), 0x12345678);
  CHECK("REL32_4 qword store", *(int64_t *)(c_target + 8), -16);
  CHECK("ADDR64 code", fx_addr(), fx_fields + 0x20);
  CHECK("REL32 to a section", fx_lea(), fx_fields + 4);
  CHECK("REL32 call", fx_call(), 10);
  unsigned offset = 0;
  for (int k = 0; k <= 8; ++k) {
    char what[32];
    int32_t field;
    memcpy(&field, fx_fields + offset, 4);
    snprintf(what, sizeof what, "relative field %d", k);
    CHECK(what, field, (c_target + 12) - (fx_fields + offset + 4 + k));
    offset += 4 + k;
  }
  CHECK("ADDR64 data", *(unsigned char **)(fx_fields + offset), c_target + 24);
  CHECK("ADDR64 number", *(uint64_t *)(fx_fields + offset + 8), 0x1122334455667788ULL);
  printf("%d failures\n", failures);
  return failures ? 1 : 0;
}
"""

# objdump -r of the fixture, whose layout is fixed.
FIXTURE_RELOCS = {
    ".data": [(4 * k + k * (k - 1) // 2,
               "IMAGE_REL_AMD64_REL32" + (f"_{k}" if 1 <= k <= 5 else ""), "c_target")
              for k in range(9)]
             + [(72, "IMAGE_REL_AMD64_ADDR64", "c_target")],
    ".text": [(0x02, "IMAGE_REL_AMD64_REL32_1", "c_target"),
              (0x0A, "IMAGE_REL_AMD64_REL32_2", "c_target"),
              (0x12, "IMAGE_REL_AMD64_REL32_4", "c_target"),
              (0x1D, "IMAGE_REL_AMD64_REL32_4", "c_target"),
              (0x28, "IMAGE_REL_AMD64_ADDR64", ".data"),
              (0x34, "IMAGE_REL_AMD64_REL32", ".data"),
              (0x43, "IMAGE_REL_AMD64_REL32", "c_twice")],
}

# objdump -r of long.obj and funcs.obj: type and symbol in order (the
# offsets follow from the encoder's choices and are checked by the run).
LONG_RELOCS = {
    ".text": [("REL32", "c_twice"), ("REL32", ".data"), ("REL32", "c_five"),
              ("REL32", ".data"), ("REL32", "puts"), ("REL32", ".data"),
              ("REL32", "strlen"), ("REL32", ".data"), ("REL32", "sprintf"),
              ("REL32", "c_value"), ("REL32", ".data"), ("REL32", "c_value"),
              ("REL32", ".bss"), ("REL32", "vk_common"), ("REL32", "c_bss"),
              ("REL32_1", "c_target"), ("REL32_2", "c_target"),
              ("REL32_4", "c_target"), ("REL32_4", "c_target"),
              ("REL32_4", ".bss"), ("ADDR64", "c_target")],
    ".data": [("ADDR64", ".data"), ("ADDR64", "c_twice"), ("ADDR32NB", ".data"),
              ("SECREL", ".vkt"), ("SECTION", ".vkt")],
    ".pdata": [("ADDR32NB", ".text"), ("ADDR32NB", ".text"), ("ADDR32NB", ".xdata")],
}

FUNCS_RELOCS = {
    ".text": [("REL32", "c_twice"), ("ADDR32", ".data"), ("REL32", "puts"),
              ("ADDR32", ".data"), ("REL32", "strlen"), ("ADDR32", "c_value"),
              ("ADDR32", ".data"), ("ADDR32", ".bss"), ("ADDR32", "vk_common"),
              ("ADDR32", "c_bss")],
    ".data": [("ADDR32NB", ".data"), ("SECREL", ".vkt"), ("SECTION", ".vkt")],
    ".pdata": [("ADDR32NB", ".text"), ("ADDR32NB", ".text"), ("ADDR32NB", ".xdata")],
}


def check_relative_tails(path, listing):
    """Each REL32_k field of the code must be followed by k more bytes of
    its instruction (k = 0 for REL32), as objdump decodes it."""
    for insn in dumps.disassembly(listing):
        if "(bad)" in insn["text"]:
            fail(f"{path}: undecodable bytes at {insn['address']:#x}")
        end = insn["address"] + len(insn["bytes"])
        for offset, rtype, _ in insn["relocs"]:
            if not rtype.startswith("IMAGE_REL_AMD64_REL32"):
                continue
            tail = int(rtype.rsplit("_", 1)[1]) if rtype[-2] == "_" else 0
            if offset + 4 + tail != end:
                fail(f"{path}: {rtype} at {offset:#x} in the instruction "
                     f"at {insn['address']:#x} ending at {end:#x}")


def check_object(path, want_relocs, exact):
    # -x -dr must read the whole object without a complaint (dumps.run
    # fails on anything written to the error stream).
    everything = dumps.run([OBJDUMP, "-x", "-dr", path])
    check_relative_tails(path, everything)
    if dumps.file_format(everything) != "pe-x86-64":
        fail(f"{path} read as {dumps.file_format(everything)}")
    if "architecture: i386:x86-64" not in everything:
        fail(f"{path}: not an x86-64 object")
    relocs = dumps.relocations(dumps.run([OBJDUMP, "-r", path]))
    if not exact:
        # objdump shows a COMMON target as `name-size'; the run checks the field.
        relocs = {name: [(t.replace("IMAGE_REL_AMD64_", ""), v.split("-")[0])
                         for _, t, v in entries]
                  for name, entries in relocs.items()}
    if relocs != want_relocs:
        fail(f"{os.path.basename(path)} relocations {relocs}, expected {want_relocs}")
    secs = dumps.sections(dumps.run([OBJDUMP, "-h", path]))
    if ".vkt" in secs and secs[".vkt"]["align"] != 16:
        fail(f".vkt aligned to {secs['.vkt']['align']}")


def run_under_wine(work, exes):
    """Runs each program in one prefix: [(status, output)]."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(WINEDEBUG="-all", WINEPREFIX=os.path.join(work, "prefix"))
    results = []
    try:
        for exe in exes:
            # The first run makes the prefix: allow for it.
            proc = subprocess.run([WINE, exe], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=120)
            results.append((proc.returncode,
                            proc.stdout.decode(errors="replace").replace("\r\n", "\n")))
    finally:
        # The server of this prefix would linger for a while after the run.
        subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=30)
    return results


def main():
    require_tool(OBJDUMP, GCC)
    if not os.access(WINE, os.X_OK):
        print(f"SKIP: {WINE} not found")
        sys.exit(SKIP_STATUS)
    if not FIXTURE or not os.access(FIXTURE, os.X_OK):
        fail(f"no fixture program (WIN64_FIXTURE={FIXTURE!r})")
    with tempfile.TemporaryDirectory(prefix="vekt-win64-") as work:
        for name, text in (("long.asm", LONG), ("main64.c", MAIN64),
                           ("funcs.asm", FUNCS), ("main.c", MAIN)):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        dumps.run([VEKT, "-f", "win64", "long.asm"], cwd=work)
        dumps.run([VEKT, "-f", "win64", "funcs.asm"], cwd=work)
        dumps.run([FIXTURE, "fixture.obj"], cwd=work)
        check_object(os.path.join(work, "long.obj"), LONG_RELOCS, exact=False)
        check_object(os.path.join(work, "funcs.obj"), FUNCS_RELOCS, exact=False)
        check_object(os.path.join(work, "fixture.obj"), FIXTURE_RELOCS, exact=True)
        # long.obj at the default image base, which is above 4 GB.
        dumps.run([GCC, "-o", "prog64.exe", "main64.c", "long.obj"], cwd=work)
        dumps.run([GCC, "-o", "prog.exe", "main.c", "funcs.obj", "fixture.obj",
                   "-Wl,--image-base,0x10000000", "-Wl,--disable-dynamicbase",
                   "-Wl,--disable-high-entropy-va"], cwd=work)
        exes = ["prog64.exe", "prog.exe"]
        for exe, (status, out) in zip(exes, run_under_wine(
                work, [os.path.join(work, exe) for exe in exes])):
            if status != 0 or out != "vekt calls puts\n0 failures\n":
                fail(f"{exe}: status {status}, output:\n{out}")
    print("ok")


main()
