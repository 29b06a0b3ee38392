"""Win64 objects read by MinGW-w64's objdump, linked into a C program by
x86_64-w64-mingw32-gcc and run under wine64.

funcs.obj is assembled by vekt from 32-bit instructions that mean the same
in 64-bit code (REX-prefixed ones written as bytes; addresses loaded into
registers, since [label] is RIP-relative there): C calls its functions with
the Microsoft x64 convention (rcx, rdx, r8, r9, then the stack above the
32-byte shadow space), they call a C function and C library functions, and
data, BSS and COMMON are shared both ways; ADDR32NB, SECREL and SECTION
fields are checked against the linked image's own headers, and hand-written
.pdata/.xdata entries are found by the system's unwinder.  fixture.obj
comes from the writer's output calls as 64-bit code makes them (REL32_1..5
with immediates after the field, ADDR64, RIP-relative references), which
this source cannot express yet.  The image is based below 4 GB so that the
32-bit absolute addresses fit.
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

MAIN = r"""
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

int sum6(int, int, int, int, int, int);
int sum_array(const int *, int);
int vk_call_c(int);
size_t vk_hello(void);
int vk_exchange(void);
extern int vk_counter, vk_buf[4], vk_marker;
extern long long vk_common;
extern uint32_t vk_rva, vk_secrel;
extern uint16_t vk_secidx;

void fx_store(void);
char *fx_addr(void);
char *fx_lea(void);
int fx_call(void);
extern unsigned char fx_fields[];

extern IMAGE_DOS_HEADER __ImageBase;
int c_value = 7;
int c_bss[4];
unsigned char c_target[48];
int c_twice(int x) { return 2 * x; }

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

  CHECK("vk_rva", vk_rva, (char *)&vk_counter - (char *)&__ImageBase);
  char *start = NULL;
  int number = section_of(&vk_marker, &start);
  CHECK("vk_marker", vk_marker, 0x600DF00D);
  CHECK("vk_secidx", vk_secidx, number);
  CHECK("vk_secrel", vk_secrel, (char *)&vk_marker - start);
  if (vk_secrel < 12) CHECK("vk_secrel offset", vk_secrel, 12);

  DWORD64 image = 0;
  PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry((DWORD64)(char *)sum6 + 2, &image, NULL);
  CHECK("unwind entry found", entry != NULL, 1);
  if (entry) {
    CHECK("unwind image", image, (DWORD64)(char *)&__ImageBase);
    CHECK("unwind begin", entry->BeginAddress, (char *)sum6 - (char *)&__ImageBase);
    CHECK("unwind end", entry->EndAddress, (char *)sum_array - (char *)&__ImageBase);
  }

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

# objdump -r of funcs.obj: type and symbol in order (the offsets follow
# from the encoder's choices and are checked by the run).
FUNCS_RELOCS = {
    ".text": [("REL32", "c_twice"), ("ADDR32", ".data"), ("REL32", "puts"),
              ("ADDR32", ".data"), ("REL32", "strlen"), ("ADDR32", "c_value"),
              ("ADDR32", ".data"), ("ADDR32", ".bss"), ("ADDR32", "vk_common"),
              ("ADDR32", "c_bss")],
    ".data": [("ADDR32NB", ".data"), ("SECREL", ".vkt"), ("SECTION", ".vkt")],
    ".pdata": [("ADDR32NB", ".text"), ("ADDR32NB", ".text"), ("ADDR32NB", ".xdata")],
}


def check_object(path, want_relocs, exact):
    # -x -dr must read the whole object without a complaint (dumps.run
    # fails on anything written to the error stream).
    everything = dumps.run([OBJDUMP, "-x", "-dr", path])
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


def run_under_wine(work, exe):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(WINEDEBUG="-all", WINEPREFIX=os.path.join(work, "prefix"))
    # The first run makes the prefix: allow for it.
    try:
        proc = subprocess.run([WINE, exe], cwd=work, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
    finally:
        # The server of this prefix would linger for a while after the run.
        subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=30)
    return proc.returncode, proc.stdout.decode(errors="replace").replace("\r\n", "\n")


def main():
    require_tool(OBJDUMP, GCC)
    if not os.access(WINE, os.X_OK):
        print(f"SKIP: {WINE} not found")
        sys.exit(SKIP_STATUS)
    if not FIXTURE or not os.access(FIXTURE, os.X_OK):
        fail(f"no fixture program (WIN64_FIXTURE={FIXTURE!r})")
    with tempfile.TemporaryDirectory(prefix="vekt-win64-") as work:
        with open(os.path.join(work, "funcs.asm"), "w") as f:
            f.write(FUNCS)
        with open(os.path.join(work, "main.c"), "w") as f:
            f.write(MAIN)
        dumps.run([VEKT, "-f", "win64", "funcs.asm"], cwd=work)
        dumps.run([FIXTURE, "fixture.obj"], cwd=work)
        check_object(os.path.join(work, "funcs.obj"), FUNCS_RELOCS, exact=False)
        check_object(os.path.join(work, "fixture.obj"), FIXTURE_RELOCS, exact=True)
        dumps.run([GCC, "-o", "prog.exe", "main.c", "funcs.obj", "fixture.obj",
                   "-Wl,--image-base,0x10000000", "-Wl,--disable-dynamicbase",
                   "-Wl,--disable-high-entropy-va"], cwd=work)
        status, out = run_under_wine(work, os.path.join(work, "prog.exe"))
        if status != 0 or out != "vekt calls puts\n0 failures\n":
            fail(f"prog.exe: status {status}, output:\n{out}")
    print("ok")


main()
