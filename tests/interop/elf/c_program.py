"""Functions written in vekt assembly with the cdecl convention, linked by
gcc -m32 into a C program: arguments on the stack, results in eax, ebx,
esi, edi and ebp preserved; data and bss on both sides; calls from C into
assembly and back; a COMMON variable shared with the C code; symbol types
and sizes as the linker sees them."""

import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import elfcheck  # noqa: E402

ASM = """\
        global asm_sum:function asm_sum.end - asm_sum
        global asm_twice_callback:function
        global asm_report:function
        global asm_counter:data 4
        extern c_callback
        extern printf
        extern c_table
        common shared_total 4:4

        section .text
; int asm_sum(const int *values, int count): also adds the sum to
; shared_total
asm_sum:
        push ebp
        mov ebp, esp
        push ebx
        mov ebx, [ebp + 8]
        mov ecx, [ebp + 12]
        xor eax, eax
.loop:  test ecx, ecx
        jz .done
        add eax, [ebx]
        add ebx, 4
        dec ecx
        jmp .loop
.done:  add [shared_total], eax
        pop ebx
        pop ebp
        ret
.end:

; int asm_twice_callback(int x): 2 * c_callback(x) + asm_counter++
asm_twice_callback:
        push ebp
        mov ebp, esp
        push dword [ebp + 8]
        call c_callback
        add esp, 4
        add eax, eax
        add eax, [asm_counter]
        inc dword [asm_counter]
        pop ebp
        ret

; void asm_report(void): copies the message into a .bss buffer and prints
; it with printf, with c_table[2] as the number
asm_report:
        push ebp
        mov ebp, esp
        push esi
        push edi
        mov esi, message
        mov edi, buffer
        mov ecx, message_len
        cld
        rep movsb
        push dword [c_table + 8]
        push buffer
        push format
        call printf
        add esp, 12
        pop edi
        pop esi
        pop ebp
        ret

        section .data
asm_counter:    dd 100
message:        db "from assembly", 0
message_len     equ $ - message
format:         db "%s %d", 10, 0

        section .bss
buffer: resb 32
"""

C_MAIN = """\
#include <stdio.h>

int asm_sum(const int *values, int count);
int asm_twice_callback(int x);
void asm_report(void);
extern int asm_counter;
extern int shared_total;
int c_table[4] = {10, 20, 30, 40};

int c_callback(int x) { return x + 1; }

int main(void) {
  static const int values[] = {1, 2, 3, 4, 5};
  printf("sum %d\\n", asm_sum(values, 5));
  printf("sum %d\\n", asm_sum(values + 1, 3));
  printf("total %d\\n", shared_total);
  printf("callback %d\\n", asm_twice_callback(5));
  printf("callback %d\\n", asm_twice_callback(7));
  printf("counter %d\\n", asm_counter);
  asm_report();
  return 0;
}
"""

EXPECTED = """\
sum 15
sum 9
total 24
callback 112
callback 117
counter 102
from assembly 30
"""


def main():
    elfcheck.require_tool("gcc", "readelf", "objdump")
    with tempfile.TemporaryDirectory(prefix="vekt-elf-") as work:
        if not elfcheck.can_link_32bit_c(work):
            print("SKIP: gcc-multilib not found")
            sys.exit(77)
        with open(os.path.join(work, "main.c"), "w") as f:
            f.write(C_MAIN)
        for level in ("-O0", "-O2"):
            obj = elfcheck.assemble(work, "funcs", ASM, [level])
            readelf, _ = elfcheck.read_object(work, obj)
            elfcheck.expect_lines(readelf, [
                r": 00000000 +\d+ FUNC +GLOBAL DEFAULT +1 asm_sum$",
                r": [0-9a-f]{8} +0 FUNC +GLOBAL DEFAULT +1 asm_twice_callback$",
                r": 00000000 +4 OBJECT +GLOBAL DEFAULT +2 asm_counter$",
                r": 00000004 +4 \w+ +GLOBAL DEFAULT +COM shared_total$",
            ], "funcs.o")
            elfcheck.run(["gcc", "-m32", "-no-pie", "-Wl,-z,noexecstack",
                          "main.c", "funcs.o", "-o", "prog"], work, "gcc")
            elfcheck.run_program(work, ["./prog"], EXPECTED, f"prog {level}")
            # asm_sum's size is its extent: it ends where the next
            # function starts; the linked program keeps it.
            for text in (readelf, elfcheck.run(["readelf", "-s", "-W", "prog"],
                                               work, "readelf")):
                syms = {line.split()[-1]: line.split()
                        for line in text.splitlines()
                        if line.strip().split(":")[0].isdigit()}
                start = int(syms["asm_sum"][1], 16)
                end = int(syms["asm_twice_callback"][1], 16)
                if int(syms["asm_sum"][2]) != end - start:
                    elfcheck.fail(f"asm_sum size {syms['asm_sum'][2]}, "
                                  f"extent {end - start}")
            print(f"ok c program {level}")


main()
