"""A standalone Linux program in vekt assembly, linked by itself with
ld -m elf_i386: write(2) and exit(2) through int 0x80, data in .data and a
buffer in .bss, calls between two sections of code."""

import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import elfcheck  # noqa: E402

SOURCE = """\
        global _start
        section .text
_start: mov esi, greeting
        mov edi, buffer
        mov ecx, greeting_len
        cld
        rep movsb                       ; copy into .bss, then print the copy
        mov ecx, buffer
        mov edx, greeting_len
        call print
        call second
        mov eax, 1                      ; exit(status)
        mov ebx, [status]
        int 0x80

print:  mov eax, 4                      ; write(1, ecx, edx)
        mov ebx, 1
        int 0x80
        ret

        section .text.more exec
second: mov ecx, tail
        mov edx, tail_len
        jmp print                       ; tail call across sections

        section .data
greeting:       db "hello from vekt", 10
greeting_len    equ $ - greeting
tail:           db "second line", 10
tail_len        equ $ - tail
status:         dd 7

        section .bss
buffer: resb 64
"""


def main():
    elfcheck.require_tool("ld", "readelf", "objdump")
    with tempfile.TemporaryDirectory(prefix="vekt-elf-") as work:
        for level in ("-O0", "-O2"):
            obj = elfcheck.assemble(work, "hello", SOURCE, [level])
            elfcheck.read_object(work, obj)
            elfcheck.run(["ld", "-m", "elf_i386", "-z", "noexecstack", obj,
                          "-o", "hello"], work, "ld")
            elfcheck.run_program(work, ["./hello"],
                                 "hello from vekt\nsecond line\n",
                                 f"hello {level}", expected_status=7)
            print(f"ok standalone {level}")


main()
