"""vekt's ELF objects read by GNU readelf (with --lint) and objdump -dr:
no warnings, and the sections, symbols and relocations each source must
give, as those tools show them."""

import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no caches in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
import elfcheck  # noqa: E402

H = "[0-9a-f]"

CASES = [
    ("empty", "", {
        "readelf": [
            r"Number of section headers: +5$",
            r"Section header string table index: +2$",
            r"\[ 1\] \.comment +PROGBITS .* 00001f 00 +0 +0 +1$",
            r"\[ 3\] \.symtab +SYMTAB .* 000030 10 +4 +3 +4$",
            r"Symbol table '\.symtab' contains 3 entries",
            r"1: 00000000 +0 FILE +LOCAL +DEFAULT +ABS empty\.asm$",
            r"2: 00000000 +0 SECTION LOCAL +DEFAULT +ABS $",
        ],
        "objdump": [],
    }),
    ("relocs", """\
        extern printf
        extern _GLOBAL_OFFSET_TABLE_
        global var
        section .text
        call printf wrt ..plt
        call printf
        mov eax, [ebx + var wrt ..gotoff]
        add ebx, _GLOBAL_OFFSET_TABLE_ + $$ - $ wrt ..gotpc
        mov eax, [ebx + var wrt ..got]
        mov eax, [var]
        dd var + 2 wrt ..sym
        section .data
        dd 0
var:    dd 1
""", {
        "readelf": [
            r"^00000001 +" + H + r"{8} R_386_PLT32 +00000000 +printf$",
            r"^00000006 +" + H + r"{8} R_386_PC32 +00000000 +printf$",
            r"^0000000c +" + H + r"{8} R_386_GOTOFF +00000000 +\.data$",
            r"^00000012 +" + H + r"{8} R_386_GOTPC +00000000 +"
            r"_GLOBAL_OFFSET_TABLE_$",
            r"^00000018 +" + H + r"{8} R_386_GOT32 +00000004 +var$",
            r"^0000001d +" + H + r"{8} R_386_32 +00000000 +\.data$",
            r"^00000021 +" + H + r"{8} R_386_32 +00000004 +var$",
            r"\] \.rel\.text +REL .* 08 +5 +1 +4$",
            r"7: 00000004 +0 NOTYPE +GLOBAL DEFAULT +2 var$",
        ],
        "objdump": [
            r"e8 fc ff ff ff\s+call",
            r"1: R_386_PLT32\s+printf$",
            r"8b 83 04 00 00 00\s+mov\s+0x4\(%ebx\),%eax",
            r"c: R_386_GOTOFF\s+\.data$",
            r"81 c3 02 00 00 00\s+add\s+\$0x2,%ebx",
            r"12: R_386_GOTPC\s+_GLOBAL_OFFSET_TABLE_$",
            r"18: R_386_GOT32\s+var$",
            r"a1 04 00 00 00\s+mov\s+0x4,%eax",
        ],
    }),
    ("symbols", """\
        global func:function 20
        global obj:object obj_end - obj
        global dat:data
        global after:func after_end - after
        common buf 100:16
        section .text
func:   ret
.local: nop
after:  times 7 nop
after_end:
        section .data
obj:    dd 1, 2
obj_end:
dat:    db 7
five    equ 5
""", {
        "readelf": [
            r"\d+: 00000000 +20 FUNC +GLOBAL DEFAULT +1 func$",
            r"\d+: 00000002 +7 FUNC +GLOBAL DEFAULT +1 after$",
            r"\d+: 00000000 +8 OBJECT +GLOBAL DEFAULT +2 obj$",
            r"\d+: 00000008 +0 OBJECT +GLOBAL DEFAULT +2 dat$",
            r"\d+: 00000010 +100 (OBJECT|NOTYPE) +GLOBAL DEFAULT +COM buf$",
            r"5: 00000001 +0 NOTYPE +LOCAL +DEFAULT +1 func\.local$",
            r"\d+: 00000005 +0 NOTYPE +LOCAL +DEFAULT +ABS five$",
            r"\] \.symtab +SYMTAB .* 10 +6 +9 +4$",  # 3 + 2 sections + 4 locals
        ],
        "objdump": [r"<func>:", r"<after>:"],
    }),
    ("sections", """\
        section .text
        ret
        section .data
        dd 1
        section .bss
        resd 2
        section .rodata align=16
        db 1
        section .mine nobits write
        resb 10
        section .code exec align=32
        nop
        section .note noalloc
        db "x"
        section .wdata write noexec
        db 2
""", {
        "readelf": [
            r"\] \.text +PROGBITS .* 000001 00 +AX +0 +0 16$",
            r"\] \.data +PROGBITS .* 000004 00 +WA +0 +0 +4$",
            r"\] \.bss +NOBITS .* 000008 00 +WA +0 +0 +4$",
            r"\] \.rodata +PROGBITS .* 000001 00 +A +0 +0 16$",
            r"\] \.mine +NOBITS .* 00000a 00 +WA +0 +0 +1$",
            r"\] \.code +PROGBITS .* 000001 00 +AX +0 +0 32$",
            r"\] \.note +PROGBITS .* 000001 00 +0 +0 +1$",
            r"\] \.wdata +PROGBITS .* 000001 00 +WA +0 +0 +1$",
        ],
        "objdump": [r"Disassembly of section \.code:"],
    }),
    # Five sections: section symbols and globals stay apart in the
    # relocations.
    ("many_sections", """\
        global g1, g5
        extern ext
        section .s1
g1:     dd g5 wrt ..sym
        dd lab2
        section .s2
lab2:   dd 0
        section .s3
        dd ext
        dd lab4, lab5
        section .s4
lab4:   dd 0
        section .s5
g5:     dd g1, ext, lab2
        mov eax, [ebx + g1 wrt ..got]
lab5:
""", {
        "readelf": [
            r"^00000000 +" + H + r"{8} R_386_32 +00000000 +g5$",
            r"^00000004 +" + H + r"{8} R_386_32 +00000000 +\.s2$",
            r"^00000000 +" + H + r"{8} R_386_32 +00000000 +ext$",
            r"^00000004 +" + H + r"{8} R_386_32 +00000000 +\.s4$",
            r"^00000008 +" + H + r"{8} R_386_32 +00000000 +\.s5$",
            r"^00000000 +" + H + r"{8} R_386_32 +00000000 +\.s1$",
            r"^00000004 +" + H + r"{8} R_386_32 +00000000 +ext$",
            r"^00000008 +" + H + r"{8} R_386_32 +00000000 +\.s2$",
            r"^0000000e +" + H + r"{8} R_386_GOT32 +00000000 +g1$",
        ],
        "objdump": [],
    }),
]


def main():
    elfcheck.require_tool("readelf", "objdump")
    with tempfile.TemporaryDirectory(prefix="vekt-elf-") as work:
        for name, source, want in CASES:
            obj = elfcheck.assemble(work, name, source)
            readelf, objdump = elfcheck.read_object(work, obj)
            elfcheck.expect_lines(readelf, want["readelf"], f"{name}: readelf")
            elfcheck.expect_lines(objdump, want["objdump"], f"{name}: objdump")
            print(f"ok {name}")
        # Without -o the object is named after the source, extension ".o".
        with open(os.path.join(work, "named.asm"), "w") as f:
            f.write("nop\n")
        elfcheck.run([elfcheck.VEKT, "-f", "elf", "named.asm"], work, "vekt")
        readelf, _ = elfcheck.read_object(work, os.path.join(work, "named.o"))
        elfcheck.expect_lines(readelf, [r"FILE +LOCAL +DEFAULT +ABS named\.asm$"],
                              "named.o")
        print("ok default output name")


main()
