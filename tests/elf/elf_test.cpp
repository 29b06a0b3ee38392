// The ELF writer driven through its output-format operations, with the real
// symbol table and evaluator behind it, and the object read back with the
// C library's ELF structures.  Expected values follow from the ELF32 and
// i386 ABI definitions of the fields.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/corelib.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"
#include "output/elf/elf.h"
#include "tests/elf/elf_reader.h"
#include "tests/elf/elf_writer_fixture.h"

namespace {

using elf_writer_log::record_report;
using elf_writer_log::reports;

using bytes = std::vector<uint8_t>;

// A string literal with its embedded zero bytes (the final one dropped).
template <size_t N>
std::string with_zeros(const char (&text)[N]) {
  // The length is passed explicitly, as constructing from the pointer alone would stop at the
  // first zero. For "\0prog.asm\0" N is 11, and the result holds 10 bytes, including the zero
  // written at the end.
  return std::string(text, N - 1);
}

}  // namespace

// Feeds the ELF32 writer through the same operations the assembler would use. Unlike the ELF64
// fixture, its helpers take the destination segment first, because these tests spread output over
// several sections. A test announces sections and symbols, emits bytes and references, compares
// the recorded reports and then calls finish(). State builds up in the writer between calls, so
// the order of the calls fixes section numbers, field offsets and symbol positions.
class ElfTest : public elf_writer_test {
 protected:
  ElfTest() : elf_writer_test(elf_output_format(), 32) {}

  int32_t common(const char* name, int32_t size, const char* special) {
    // Each common symbol gets a segment number of its own, as externals and sections do, so a
    // reference to that segment can identify it.
    int32_t seg = seg_alloc();
    symbol_define_common(name, seg, size, special, fmt, record_report);
    return seg;
  }
  // The final pass hands a declaration with special text back.
  void final_declaration(const char* name, const char* special) {
    pass_stage = 2;
    fmt->fmt_symbol(name, 0, 0, 3, special);
    pass_stage = 1;
  }
  // The byte count shares a word with the operation code. Both segment arguments are NO_SEG, since
  // the writer panics when raw data names a segment.
  void raw(int32_t segto, bytes b) {
    fmt->fmt_output(segto, b.data(),
                    OUT_RAWDATA | static_cast<uint32_t>(b.size()), NO_SEG,
                    NO_SEG);
  }
  void addr(int32_t segto, int32_t value, int32_t segment,
            int32_t wrt = NO_SEG, uint32_t width = 4) {
    fmt->fmt_output(segto, &value, OUT_ADDR | width, segment, wrt);
  }
  // `to_end` counts from the start of the four-byte field to the end of the instruction; 6 means
  // that two more bytes follow the field.
  void rel4(int32_t segto, int32_t value, uint32_t to_end, int32_t segment,
            int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, OUT_REL4ADR | to_end, segment, wrt);
  }
  // A reservation has a length but no contents, hence the null data pointer.
  void resv(int32_t segto, uint32_t n) {
    fmt->fmt_output(segto, nullptr, OUT_RESV | n, NO_SEG, NO_SEG);
  }

  elf_object finish() { return finish_with(read_elf_object); }
};

// Puts the value together from single bytes, so the result does not depend on the host's byte
// order. There is no bounds check: callers must know that at + 1 lies inside the vector.
static uint16_t le16(const bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
static uint32_t le32(const bytes& b, size_t at) {
  // The top byte is made unsigned before the shift, which keeps a value of 0x80 or more out of the
  // sign bit of an int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(ElfFormat, RegisteredUnderElfWithItsMacros) {
  out_format* fmt = find_format("elf");
  // An assertion and not an expectation, because the lines below dereference the pointer.
  ASSERT_EQ(fmt, elf_output_format());
  EXPECT_STREQ(fmt->long_name, "ELF32 (i386) object files (e.g. Linux)");
  std::vector<std::string> macros;
  // The macro list has no count and ends at a null pointer.
  for (const char* const* m = fmt->std_macros; *m; ++m) macros.push_back(*m);
  EXPECT_EQ(macros, (std::vector<std::string>{
                        "%define __SECT__ [section .text]",
                        "%macro __VEKT_CDecl__ 1", "%define $_%1 $%1",
                        "%endmacro"}));
  // The remaining hooks do next to nothing for this format: the switch and the `org` directive
  // both return 0, and a segment number comes back unchanged.
  EXPECT_EQ(fmt->fmt_option(INFO_SWITCH, nullptr), 0);
  EXPECT_EQ(fmt->fmt_base_segment(7), 7);
  char name[] = "org", value[] = "100h";
  EXPECT_EQ(fmt->fmt_directive(name, value, 1), 0);
}

// Every byte of the empty object is fixed by the layout rules: header,
// 12 zero bytes, five section headers, then the contents from 272 on,
// each padded to 16.
TEST_F(ElfTest, EmptySourceLayout) {
  elf_object obj = finish();
  const bytes& f = obj.raw;
  // Stops the test on a wrong size, since the fixed offsets below index the file directly. The
  // last contents start at 400 and hold 10 bytes, which padding to 16 brings to 416.
  ASSERT_EQ(f.size(), 416u);
  const bytes ident = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes(f.begin(), f.begin() + 16), ident);
  EXPECT_EQ(le16(f, 16), ET_REL);
  EXPECT_EQ(le16(f, 18), EM_386);
  EXPECT_EQ(le32(f, 20), 1u);
  EXPECT_EQ(le32(f, 24), 0u);  // entry
  EXPECT_EQ(le32(f, 28), 0u);  // phoff
  // The 52-byte header plus 12 zero bytes.
  EXPECT_EQ(le32(f, 32), 64u);  // shoff
  EXPECT_EQ(le32(f, 36), 0u);  // flags
  EXPECT_EQ(le16(f, 40), 52);
  EXPECT_EQ(le16(f, 42), 0);
  EXPECT_EQ(le16(f, 44), 0);
  EXPECT_EQ(le16(f, 46), 40);
  EXPECT_EQ(le16(f, 48), 5);  // shnum
  // Index 2 is `.shstrtab`, after the null section and `.comment`.
  EXPECT_EQ(le16(f, 50), 2);  // shstrndx
  // 12 zero bytes after the header, then the all-zero null section header;
  // the table ends at 64 + 5 * 40 = 264, zeros up to 272.
  EXPECT_EQ(bytes(f.begin() + 52, f.begin() + 104), bytes(52, 0));
  EXPECT_EQ(bytes(f.begin() + 264, f.begin() + 272), bytes(8, 0));
  // `.comment` starts with a zero byte, so its text runs from 273 for 29 characters.
  EXPECT_EQ(f[272], 0);
  EXPECT_EQ(std::string(f.begin() + 273, f.begin() + 302),
            "The Harnoly Assembler 0.98.36");
}

TEST_F(ElfTest, EmptySourceSectionsAndSymbols) {
  elf_object obj = finish();
  // The loop and the fixed indices below depend on these five entries.
  ASSERT_EQ(obj.sections.size(), 5u);
  // Expected header fields, one row per section. Each offset is the previous end rounded up to 16:
  // 272 + 31 = 303 gives 304, 304 + 36 = 340 gives 352, and 352 + 48 = 400 needs no padding. The
  // symbol table holds 3 entries of 16 bytes, links to section 4 for its names, and has sh_info 3
  // because there are three locals and no global.
  struct want {
    const char* name;
    uint32_t type, flags, offset, size, link, info, align, entsize;
  };
  // .shstrtab: "\0.comment\0.shstrtab\0.symtab\0.strtab\0" is 36 bytes;
  // .strtab: "\0prog.asm\0" is 10.
  const want table[] = {
      {"", SHT_NULL, 0, 0, 0, 0, 0, 0, 0},
      {".comment", SHT_PROGBITS, 0, 272, 31, 0, 0, 1, 0},
      {".shstrtab", SHT_STRTAB, 0, 304, 36, 0, 0, 1, 0},
      {".symtab", SHT_SYMTAB, 0, 352, 48, 4, 3, 4, 16},
      {".strtab", SHT_STRTAB, 0, 400, 10, 0, 0, 1, 0},
  };
  for (size_t i = 0; i < 5; ++i) {
    const Elf32_Shdr& h = obj.sections[i].header;
    SCOPED_TRACE(table[i].name);
    EXPECT_EQ(obj.sections[i].name, table[i].name);
    EXPECT_EQ(h.sh_type, table[i].type);
    EXPECT_EQ(h.sh_flags, table[i].flags);
    EXPECT_EQ(h.sh_addr, 0u);
    EXPECT_EQ(h.sh_offset, table[i].offset);
    EXPECT_EQ(h.sh_size, table[i].size);
    EXPECT_EQ(h.sh_link, table[i].link);
    EXPECT_EQ(h.sh_info, table[i].info);
    EXPECT_EQ(h.sh_addralign, table[i].align);
    EXPECT_EQ(h.sh_entsize, table[i].entsize);
  }
  // Built with an explicit length, as the leading zero would otherwise end the string at once: 1 +
  // 29 + 1 = 31.
  const std::string comment("\0The Harnoly Assembler 0.98.36\0", 31);
  EXPECT_EQ(std::string(obj.sections[1].bytes.begin(),
                        obj.sections[1].bytes.end()),
            comment);
  EXPECT_EQ(std::string(obj.sections[2].bytes.begin(),
                        obj.sections[2].bytes.end()),
            with_zeros("\0.comment\0.shstrtab\0.symtab\0.strtab\0"));
  EXPECT_EQ(std::string(obj.sections[4].bytes.begin(),
                        obj.sections[4].bytes.end()),
            with_zeros("\0prog.asm\0"));

  ASSERT_EQ(obj.symbols.size(), 3u);
  Elf32_Sym zero{};
  EXPECT_EQ(std::memcmp(&obj.symbols[0].sym, &zero, sizeof zero), 0);
  EXPECT_EQ(obj.symbols[1].sym.st_name, 1u);
  // STB_LOCAL is 0, so for a local symbol st_info equals the bare type.
  EXPECT_EQ(obj.symbols[1].sym.st_info, STT_FILE);
  EXPECT_EQ(obj.symbols[1].sym.st_shndx, SHN_ABS);
  EXPECT_EQ(obj.symbols[1].name, "prog.asm");
  EXPECT_EQ(obj.symbols[2].sym.st_name, 0u);
  EXPECT_EQ(obj.symbols[2].sym.st_info, STT_SECTION);
  // This third symbol stands for absolute addresses; a PC-relative reference to a plain number is
  // relocated against it.
  EXPECT_EQ(obj.symbols[2].sym.st_shndx, SHN_ABS);
  // Zero padding between and after the contents.
  for (size_t at : {264u, 303u, 340u, 410u}) EXPECT_EQ(obj.raw[at], 0) << at;
}

TEST_F(ElfTest, SectionDefaultsAndAttributes) {
  // Each row gives a section directive and the header it must produce. Four names have defaults of
  // their own; others start as allocated, read-only PROGBITS with alignment 1. Keywords ignore
  // case, and of two opposite ones the later wins, so `noexec exec` ends up executable. A missing
  // or zero alignment counts as 1, `8junk` is read as 8, and an unknown word changes nothing. None
  // of these rows may produce a report.
  struct {
    const char* directive;
    const char* name;
    uint32_t type, flags, align;
  } cases[] = {
      {".text", ".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 16},
      {".data", ".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 4},
      {".bss", ".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 4},
      {".rodata", ".rodata", SHT_PROGBITS, SHF_ALLOC, 1},
      {".TEXT", ".TEXT", SHT_PROGBITS, SHF_ALLOC, 1},  // names are exact
      {".a align=16 EXEC", ".a", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 16},
      {".b\tnoalloc Write", ".b", SHT_PROGBITS, SHF_WRITE, 1},
      {".mine nobits write", ".mine", SHT_NOBITS, SHF_ALLOC | SHF_WRITE, 1},
      {".c progbits noexec exec", ".c", SHT_PROGBITS,
       SHF_ALLOC | SHF_EXECINSTR, 1},
      {".d exec noexec nowrite", ".d", SHT_PROGBITS, SHF_ALLOC, 1},
      {".e ALIGN=0", ".e", SHT_PROGBITS, SHF_ALLOC, 1},
      {".f align=", ".f", SHT_PROGBITS, SHF_ALLOC, 1},
      {".g align=8junk", ".g", SHT_PROGBITS, SHF_ALLOC, 8},
      {".h frobnicate", ".h", SHT_PROGBITS, SHF_ALLOC, 1},
      {".data1 nobits align=32", ".data1", SHT_NOBITS, SHF_ALLOC, 32},
  };
  std::vector<int32_t> segments;
  // The sections are created in row order, which the index check below relies on.
  for (const auto& c : cases) segments.push_back(section(c.directive));
  EXPECT_EQ(segments[0], text) << "`.text' takes the reserved number";
  EXPECT_EQ(reports, std::vector<std::string>{});
  elf_object obj = finish();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].directive);
    const read_section& s = obj.section(cases[i].name);
    // Index 0 is the null section, so row i becomes section i + 1.
    EXPECT_EQ(obj.section_index(cases[i].name), static_cast<int>(i + 1));
    EXPECT_EQ(s.header.sh_type, cases[i].type);
    EXPECT_EQ(s.header.sh_flags, cases[i].flags);
    EXPECT_EQ(s.header.sh_addralign, cases[i].align);
  }
  // Sections 1..n, then the fixed ones: e_shstrndx = n + 2.
  EXPECT_EQ(obj.header.e_shstrndx, std::size(cases) + 2);
}

TEST_F(ElfTest, SectionMessagesAndRedeclaration) {
  // The bad alignment is reported, yet the section is still created and its number stays valid for
  // the calls below.
  int32_t data = section(".data align=3");
  EXPECT_EQ(reports, std::vector<std::string>{
                         "error: section alignment 3 is not a power of two"});
  reports.clear();
  for (const char* reserved : {".comment", ".shstrtab", ".symtab", ".strtab"}) {
    // The writer generates these four sections itself, so a request for one is refused with -1 and
    // creates nothing.
    EXPECT_EQ(section(reserved), -1);
    EXPECT_EQ(reports.back(), std::string("error: attempt to redefine reserved "
                                          "sectionname `") + reserved + "'");
  }
  reports.clear();
  // A second declaration returns the same number. These three forms stay silent: no attributes, an
  // unknown word, and real attributes given in pass 2. The same kind of attribute in the default
  // pass draws the warning checked next.
  EXPECT_EQ(section(".data"), data);
  EXPECT_EQ(section(".data frobnicate"), data);
  EXPECT_EQ(section(".data write align=64", 2), data);
  EXPECT_EQ(reports, std::vector<std::string>{}) << "no warning";
  EXPECT_EQ(section(".data align=64"), data);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "warning: section attributes ignored on "
                         "redeclaration of section `.data'"});
  EXPECT_EQ(section(""), -1);
  elf_object obj = finish();
  EXPECT_EQ(obj.section(".data").header.sh_addralign, 1u)
      << "a bad alignment counts as 1; redeclared ones are ignored";
  // Null, `.data` and the four fixed sections: neither the reserved names nor the empty one left
  // an entry behind.
  EXPECT_EQ(obj.sections.size(), 6u);
}

// `.text' exists only once something lands in it; sections are numbered
// in order of creation.
TEST_F(ElfTest, DefaultTextCreatedOnFirstUse) {
  // Declared first, so `.data` takes index 1 although `.text` owns a segment number from the
  // start.
  int32_t data = section(".data");
  raw(data, {1, 2, 3});
  label("start", text, 0);  // creates `.text'
  raw(text, {0x90, 0xC3});
  elf_object obj = finish();
  EXPECT_EQ(obj.section_index(".data"), 1);
  EXPECT_EQ(obj.section_index(".text"), 2);
  EXPECT_EQ(obj.section(".text").bytes, (bytes{0x90, 0xC3}));
  EXPECT_EQ(obj.section(".data").bytes, (bytes{1, 2, 3}));
  EXPECT_EQ(obj.symbol("start").sym.st_shndx, 2);
  for (const auto& s : obj.sections) {
    // NOBITS sections are left out because they own no contents to align.
    if (s.header.sh_type != SHT_NULL && s.header.sh_type != SHT_NOBITS) {
      EXPECT_EQ(s.header.sh_offset % 16, 0u) << s.name;
    }
  }
}

TEST_F(ElfTest, OutputIntoTextBeforeAnyLabel) {
  // Raw output alone, with no label and no directive, is enough to bring `.text` into being.
  raw(text, {0xC3});
  elf_object obj = finish();
  ASSERT_EQ(obj.section_index(".text"), 1);
  EXPECT_EQ(obj.section(".text").bytes, bytes{0xC3});
}

TEST_F(ElfTest, NobitsSectionsHoldOnlyALength) {
  int32_t bss = section(".bss");
  int32_t data = section(".data");
  resv(bss, 16);
  // The bytes are dropped with a warning, but the section still grows by three.
  raw(bss, {1, 2, 3});
  EXPECT_EQ(reports, std::vector<std::string>{
                         "warning: attempt to initialise memory in BSS "
                         "section `.bss': ignored"});
  rel4(bss, 0, 4, data);
  int32_t target = 0;
  // The 7 is the distance to the end of the instruction; the field itself is two bytes wide. The
  // writer adds just its size to the NOBITS section.
  fmt->fmt_output(bss, &target, OUT_REL2ADR | 7, data, NO_SEG);
  addr(bss, 0, data, NO_SEG, 2);
  raw(data, {9});
  elf_object obj = finish();
  const read_section& b = obj.section(".bss");
  // 16 reserved, 3 raw, 4 and 2 relative, 2 absolute: 27 bytes.
  EXPECT_EQ(b.header.sh_size, 16u + 3 + 4 + 2 + 2);
  EXPECT_EQ(b.header.sh_offset, obj.section(".data").header.sh_offset)
      << "a NOBITS section takes the place of the next contents";
  // The references had relocatable targets, but with no field to patch they leave no relocation
  // entries.
  EXPECT_FALSE(obj.has_section(".rel.bss"));
}

TEST_F(ElfTest, ReservationInProgbitsIsZeroed) {
  int32_t data = section(".data");
  raw(data, {7});
  // A PROGBITS section must have real bytes in the file, so the gap is filled with zeros and a
  // warning is given.
  resv(data, 3);
  raw(data, {8});
  EXPECT_EQ(reports, std::vector<std::string>{
                         "warning: uninitialised space declared in non-BSS "
                         "section `.data': zeroing"});
  elf_object obj = finish();
  EXPECT_EQ(obj.section(".data").bytes, (bytes{7, 0, 0, 0, 8}));
}

// Locals first, then globals, each in order of announcement; sh_info is
// the first global; values, sizes and types as announced.
TEST_F(ElfTest, SymbolTableOrderAndFields) {
  // A symbol is marked global before its label appears; the special text supplies the type and,
  // optionally, the size. The spellings vary to show that case is ignored and that `obj` is
  // accepted.
  global("func", "function 20");
  global("table", "DATA");
  global("thing", "obj");
  global("fn2", "Func");
  global("absval");
  int32_t data = section(".data");
  label("func", text, 0x10);
  label("loc1", text, 0x20);
  label("table", data, 8);
  // A definition in no segment is a plain number and ends up with section index SHN_ABS.
  symbol_define("five", NO_SEG, 5, nullptr, 0, 0, fmt, record_report);
  int32_t ext = external("printf");
  label("thing", data, 12);
  label("fn2", text, 0x30);
  symbol_define("absval", NO_SEG, 99, nullptr, 0, 0, fmt, record_report);
  common("buf", 100, "16");
  (void)ext;
  EXPECT_EQ(reports, std::vector<std::string>{});
  elf_object obj = finish();
  // null, file, abs, .data, .text, loc1, five, then the globals.
  std::vector<std::string> names;
  for (const auto& s : obj.symbols) names.push_back(s.name);
  // The section symbols have no names, so after the file name come three empty strings: absolute,
  // `.data` and `.text`.
  EXPECT_EQ(names, (std::vector<std::string>{"", "prog.asm", "", "", "",
                                             "loc1", "five", "func", "table",
                                             "printf", "thing", "fn2",
                                             "absval", "buf"}));
  EXPECT_EQ(obj.symbols[3].sym.st_shndx, 1);  // .data was created first
  EXPECT_EQ(obj.symbols[4].sym.st_shndx, 2);
  // Entries 0 to 6 are local, and `func` at 7 is the first global.
  EXPECT_EQ(obj.section(".symtab").header.sh_info, 7u);
  // For the common symbol the value is the alignment (16) and the size is the storage to reserve
  // (100), as ELF defines SHN_COMMON.
  struct {
    const char* name;
    uint32_t value, size;
    uint8_t info;
    uint16_t shndx;
  } want[] = {
      {"loc1", 0x20, 0, ELF32_ST_INFO(STB_LOCAL, STT_NOTYPE), 2},
      {"five", 5, 0, ELF32_ST_INFO(STB_LOCAL, STT_NOTYPE), SHN_ABS},
      {"func", 0x10, 20, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 2},
      {"table", 8, 0, ELF32_ST_INFO(STB_GLOBAL, STT_OBJECT), 1},
      {"printf", 0, 0, ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE), SHN_UNDEF},
      {"thing", 12, 0, ELF32_ST_INFO(STB_GLOBAL, STT_OBJECT), 1},
      {"fn2", 0x30, 0, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 2},
      {"absval", 99, 0, ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE), SHN_ABS},
      {"buf", 16, 100, ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE), SHN_COMMON},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    const read_symbol& s = obj.symbol(w.name);
    EXPECT_EQ(s.sym.st_value, w.value);
    EXPECT_EQ(s.sym.st_size, w.size);
    EXPECT_EQ(s.sym.st_info, w.info);
    EXPECT_EQ(s.sym.st_shndx, w.shndx);
    EXPECT_EQ(s.sym.st_other, 0);
  }
  // The string table: a zero byte, the input name, then every name.
  const bytes& strtab = obj.section(".strtab").bytes;
  // Names are stored in order of announcement with locals and globals mixed, so `loc1` stands
  // between `func` and `table` here although the symbol table separates them.
  EXPECT_EQ(std::string(strtab.begin(), strtab.end()),
            with_zeros("\0prog.asm\0func\0loc1\0table\0five\0printf\0thing\0"
                        "fn2\0absval\0buf\0"));
}

TEST_F(ElfTest, SymbolSpecialTextErrors) {
  // An unknown type word is reported when the label is defined, which is when the special text
  // gets interpreted.
  global("f", "procedure");
  label("f", text, 0);
  EXPECT_EQ(reports,
            std::vector<std::string>{"error: unrecognised symbol type `procedure'"});
  reports.clear();
  // The size names the label itself, which is an address and not a constant, so it is refused.
  global("g", "data g");
  label("g", text, 4);
  EXPECT_EQ(reports, std::vector<std::string>{
                         "error: cannot use relocatable expression as "
                         "symbol size"});
  reports.clear();
  // Special text is refused in three places: on a symbol in a segment that no section owns, on an
  // absolute value, and on a local label. Each must give the same message, hence the vector of
  // three copies.
  symbol_mark_global("e", "function", record_report);
  symbol_define("e", seg_alloc(), 0, nullptr, 0, 1, fmt, record_report);
  global("a", "data");
  symbol_define("a", NO_SEG, 3, nullptr, 0, 0, fmt, record_report);
  fmt->fmt_symbol("loc", text, 0, 0, "function");
  EXPECT_EQ(reports,
            std::vector<std::string>(
                3, "error: no special symbol features supported here"));
}

TEST_F(ElfTest, CommonAlignment) {
  // The alignment text is parsed as a number, so "0x20" gives 32. Non-powers of two and
  // non-numbers each have a message of their own.
  struct {
    const char* special;
    const char* message;
    uint32_t value;
  } cases[] = {
      {nullptr, nullptr, 0},
      {"16", nullptr, 16},
      {"0", nullptr, 0},  // zero passes the power-of-two test
      {"0x20", nullptr, 32},
      {"3", "error: alignment constraint `3' is not a power of two", 3},
      {"x", "error: alignment constraint `x' is not a valid number", 0},
  };
  int i = 0;
  for (const auto& c : cases) {
    reports.clear();
    std::string name = "c" + std::to_string(i++);
    // `i` has already been advanced, so c0 has size 101, c1 102 and so on; the size check below
    // adds k to 101 accordingly.
    common(name.c_str(), 100 + i, c.special);
    std::vector<std::string> want;
    if (c.message) want.push_back(c.message);
    EXPECT_EQ(reports, want) << name;
  }
  elf_object obj = finish();
  // Checks the first four rows, the ones that produce no message.
  for (int k = 0; k < 4; ++k) {
    const read_symbol& s = obj.symbol("c" + std::to_string(k));
    EXPECT_EQ(s.sym.st_shndx, SHN_COMMON);
    EXPECT_EQ(s.sym.st_size, 101u + static_cast<uint32_t>(k));
    EXPECT_EQ(s.sym.st_value, cases[k].value);
    EXPECT_EQ(ELF32_ST_BIND(s.sym.st_info), STB_GLOBAL);
  }
}

// A size that names a label not yet defined waits for the final pass.
TEST_F(ElfTest, SizeSettledInFinalPass) {
  int32_t data = section(".data");
  // `sz_end` is unknown when `sz` is defined, so the size has to stay open. `now` uses constants
  // and gets its 5 at once.
  global("sz", "object sz_end - sz");
  global("now", "function 2 + 3");
  label("sz", data, 4);
  label("now", text, 0);
  label("sz_end", data, 28);
  final_declaration("now", "function 2 + 3");  // not pending: no effect
  // By now both labels are known: 28 - 4 = 24. The later 1000 must not replace it, since the
  // pending entry is gone after the first evaluation.
  final_declaration("sz", "object sz_end - sz");
  final_declaration("sz", "object 1000");  // already settled
  EXPECT_EQ(reports, std::vector<std::string>{});
  elf_object obj = finish();
  EXPECT_EQ(obj.symbol("sz").sym.st_size, 24u);
  EXPECT_EQ(obj.symbol("sz").sym.st_info, ELF32_ST_INFO(STB_GLOBAL, STT_OBJECT));
  EXPECT_EQ(obj.symbol("now").sym.st_size, 5u);
}

TEST_F(ElfTest, PendingSizeErrors) {
  int32_t ext = external("outside");
  (void)ext;
  global("r", "data later");
  global("u", "data never");
  label("r", text, 0);
  label("u", text, 4);
  label("later", text, 8);
  // A forward reference is no error in the first pass; complaints have to wait until the final
  // one.
  EXPECT_EQ(reports, std::vector<std::string>{});
  // `later` is defined by now, but alone it is an address. A difference of two labels in one
  // section would have been a constant.
  final_declaration("r", "data later");
  EXPECT_EQ(reports, std::vector<std::string>{
                         "error: cannot use relocatable expression as "
                         "symbol size"});
  reports.clear();
  final_declaration("u", "data never");
  ASSERT_EQ(reports.size(), 1u);
  // The test looks for the undefined name and leaves the rest of the wording open.
  EXPECT_NE(reports[0].find("never"), std::string::npos) << reports[0];
}

// With a global prefix the symbol carries the decorated name, while the
// final pass repeats the declaration with the name as written.
TEST_F(ElfTest, PendingSizeFoundUnderTheGlobalPrefix) {
  std::strcpy(settings.global_prefix, "_");
  global("sz", "data end - sz");
  label("sz", text, 0);
  label("end", text, 6);
  // Uses the undecorated name, so the pending entry must be found although the object's symbol is
  // `_sz`. The size is 6 - 0.
  final_declaration("sz", "data end - sz");
  elf_object obj = finish();
  EXPECT_EQ(obj.symbol("_sz").sym.st_size, 6u);
}

// The size is evaluated while the parser is in the middle of the label's
// line: its scan position must survive.
TEST_F(ElfTest, SizeEvaluationLeavesTheParserScanAlone) {
  char line[] = "mov eax, 1";
  // Simulates a parser that has read four characters of its line. Evaluating "4*4" scans another
  // string through the same global pointer, so the writer must save it and put it back.
  line_scan_pos = line + 4;
  global("f", "function 4*4");
  label("f", text, 0);
  EXPECT_EQ(line_scan_pos, line + 4);
  elf_object obj = finish();
  EXPECT_EQ(obj.symbol("f").sym.st_size, 16u);
}

TEST_F(ElfTest, SpecialNamesAreDefinedAndIgnored) {
  // Five consecutive segment bases, in the fixed order.
  int32_t first = special("..gotpc");
  // Segment numbers are handed out in steps of two, and the odd one next to each stands for its
  // base. The five names are such bases, which is why they lie two apart.
  EXPECT_EQ(first & 1, 1);
  EXPECT_EQ(special("..gotoff"), first + 2);
  EXPECT_EQ(special("..got"), first + 4);
  EXPECT_EQ(special("..plt"), first + 6);
  EXPECT_EQ(special("..sym"), first + 8);
  // The last special base is first + 8, so the next even number is first + 9.
  EXPECT_EQ(text, first + 9) << "`.text' is reserved after them";
  EXPECT_EQ(reports, std::vector<std::string>{});
  // Three names that start with two dots get three treatments: a known special name is skipped
  // silently, `..@local` is stored as an ordinary local, and `..start` is refused and never
  // reaches the table.
  fmt->fmt_symbol("..got", text, 0, 0, nullptr);
  fmt->fmt_symbol("..@local", text, 4, 0, nullptr);
  fmt->fmt_symbol("..start", text, 8, 1, nullptr);
  EXPECT_EQ(reports,
            std::vector<std::string>{"error: unrecognised special symbol `..start'"});
  elf_object obj = finish();
  EXPECT_TRUE(obj.has_symbol("..@local"));
  EXPECT_FALSE(obj.has_symbol("..got"));
  EXPECT_FALSE(obj.has_symbol("..start"));
}

// Every relocation kind, with the field contents a REL relocation keeps.
TEST_F(ElfTest, RelocationKinds) {
  int32_t data = section(".data");
  int32_t ext = external("printf");
  int32_t got = external("_GLOBAL_OFFSET_TABLE_");
  global("var");
  label("var", data, 8);
  // Gives `.data` 12 bytes, so `var` at 8 and its +4 offsets are measured against real contents.
  raw(data, bytes(12, 0));
  label("here", text, 0);
  // One byte first, which makes the following field offsets odd: fields need no alignment, and
  // relocations must record the exact position.
  raw(text, {0x90});
  addr(text, 0x1234, NO_SEG);                          // 01: no relocation
  addr(text, 8 + 4, data);                             // 05: 32 .data
  addr(text, 0, ext);                                  // 09: 32 printf
  rel4(text, 0, 4, ext);                               // 0D: PC32 printf
  // A PC-relative reference to a plain number still needs a relocation, because the final address
  // of the field is unknown. It is made against the absolute section symbol.
  rel4(text, 0x2000, 4, NO_SEG);                       // 11: PC32 absolute
  rel4(text, 0, 4, ext, special("..plt"));             // 15: PLT32 printf
  rel4(text, 0x10, 6, data);                           // 19: PC32 .data
  addr(text, 8, data, special("..gotoff"));            // 1D: GOTOFF .data
  // The addend is taken relative to the start of the section, so the field's own offset is added:
  // -5 + 0x21 = 0x1C.
  addr(text, -5, got, special("..gotpc"));             // 21: GOTPC
  addr(text, 8, data, special("..got"));               // 25: GOT32 var
  addr(text, 0, ext, special("..got"));                // 29: GOT32 printf
  addr(text, 11, data, special("..sym"));              // 2D: 32 var, +3
  // With no segment there is nothing to relocate, so the special WRT has no effect and the number
  // is stored as it is.
  addr(text, 0x30, NO_SEG, special("..gotoff"));       // 31: plain number
  addr(text, 0x7F, NO_SEG, NO_SEG, 1);                 // 35: one byte
  addr(text, 0x1234, NO_SEG, NO_SEG, 2);               // 36: two bytes
  addr(text, 4, ext, special("..sym"));                // 38: 32 printf, +4
  EXPECT_EQ(reports, std::vector<std::string>{});
  elf_object obj = finish();
  // The bytes in emission order. A REL entry has no addend, so the linker reads it from here; a
  // wrong field is as harmful as a wrong relocation type.
  const bytes want = {
      0x90,
      0x34, 0x12, 0x00, 0x00,  // plain
      0x0C, 0x00, 0x00, 0x00,  // var+4 through the section symbol
      0x00, 0x00, 0x00, 0x00,
      0xFC, 0xFF, 0xFF, 0xFF,  // -4: from the end of the field
      0xFC, 0x1F, 0x00, 0x00,  // 0x2000 - 4
      0xFC, 0xFF, 0xFF, 0xFF,
      0x0A, 0x00, 0x00, 0x00,  // 0x10 - 6
      0x08, 0x00, 0x00, 0x00,  // offset of var in .data
      0x1C, 0x00, 0x00, 0x00,  // -5 + 0x21, the field's own offset
      0x00, 0x00, 0x00, 0x00,  // addend 0 to var
      0x00, 0x00, 0x00, 0x00,
      0x03, 0x00, 0x00, 0x00,  // 11 - var's 8
      0x30, 0x00, 0x00, 0x00,
      0x7F,
      0x34, 0x12,
      0x04, 0x00, 0x00, 0x00,  // an external keeps its addend
  };
  EXPECT_EQ(obj.section(".text").bytes, want);
  // Offsets are hexadecimal and types decimal. The plain numbers at 01, 31, 35 and 36 must not
  // appear.
  EXPECT_EQ(obj.relocations(".rel.text"),
            (std::vector<std::string>{
                "0005 1 [.data]", "0009 1 printf", "000D 2 printf",
                "0011 2 *ABS*", "0015 4 printf", "0019 2 [.data]",
                "001D 9 [.data]", "0021 10 _GLOBAL_OFFSET_TABLE_",
                "0025 3 var", "0029 3 printf", "002D 1 var",
                "0038 1 printf"}));
  const read_section& rel = obj.section(".rel.text");
  EXPECT_EQ(rel.header.sh_type, SHT_REL);
  EXPECT_EQ(rel.header.sh_link, static_cast<uint32_t>(obj.section_index(".symtab")));
  EXPECT_EQ(rel.header.sh_info, static_cast<uint32_t>(obj.section_index(".text")));
  EXPECT_EQ(rel.header.sh_addralign, 4u);
  EXPECT_EQ(rel.header.sh_entsize, 8u);
  EXPECT_FALSE(obj.has_section(".rel.data"));
  // Five entries exist even in an empty object; `.data`, `.text` and `.rel.text` make eight.
  EXPECT_EQ(obj.header.e_shnum, 5 + 2 + 1);
}

// ..got wants a global exactly at the target; ..sym the nearest one at or
// below it, the most recently defined on equal values.
TEST_F(ElfTest, GlobalSymbolSearch) {
  int32_t data = section(".data");
  // All four are marked global before definition, as the search considers global symbols alone.
  for (const char* name : {"a", "b", "c", "d"}) global(name);
  label("a", data, 0);
  label("b", data, 16);
  label("c", data, 16);
  label("d", data, 32);
  // 40 bytes of contents put the first reference at 0x28.
  raw(data, bytes(40, 0));
  addr(data, 16, data, special("..got"));  // c
  addr(data, 20, data, special("..sym"));  // c + 4
  addr(data, 40, data, special("..sym"));  // d + 8
  addr(data, 15, data, special("..sym"));  // a + 15
  EXPECT_EQ(reports, std::vector<std::string>{});
  // No global lies exactly at 20, and `..got` accepts no offset, because a GOT entry holds the
  // address of one symbol. The same target was fine for `..sym` as c + 4.
  addr(data, 20, data, special("..got"));
  EXPECT_EQ(reports, std::vector<std::string>{
                         "error: unable to find a suitable global symbol "
                         "for this reference"});
  reports.clear();
  int32_t lone = section(".lone");
  // A local label does not count, so the search in `.lone` finds nothing.
  label("nothing_global", lone, 0);
  addr(data, 0, lone, special("..sym"));
  int32_t ext = external("ext");
  // An external can have a GOT entry, but not with the 4 added to it.
  addr(data, 4, ext, special("..got"));
  EXPECT_EQ(reports,
            std::vector<std::string>(2, "error: unable to find a suitable "
                                        "global symbol for this reference"));
  elf_object obj = finish();
  EXPECT_EQ(obj.relocations(".rel.data"),
            (std::vector<std::string>{"0028 3 c", "002C 1 c", "0030 1 d",
                                      "0034 1 a"}));
  // Addends stay in the fields; a failed search leaves 0 in its field.
  EXPECT_EQ(obj.u32(".data", 0x28), 0u);
  EXPECT_EQ(obj.u32(".data", 0x2C), 4u);
  EXPECT_EQ(obj.u32(".data", 0x30), 8u);
  EXPECT_EQ(obj.u32(".data", 0x34), 15u);
  EXPECT_EQ(obj.u32(".data", 0x38), 0u);
  EXPECT_EQ(obj.u32(".data", 0x3C), 0u);
  // The 40 bytes plus seven fields of four: the three failed references still take their places at
  // 0x38, 0x3C and 0x40.
  EXPECT_EQ(obj.section(".data").bytes.size(), 0x44u);
}

// With more than three sections the section symbols and the globals must
// still be told apart in the relocations.
TEST_F(ElfTest, ManySectionsKeepRelocationTargetsApart) {
  std::vector<int32_t> segs;
  for (const char* name : {".s1", ".s2", ".s3", ".s4", ".s5", ".s6"})
    segs.push_back(section(name));
  global("g0");
  label("g0", segs[0], 0);
  int32_t ext = external("ext");
  label("l", segs[1], 0);
  // One reference per section, so a wrong mapping from segment to symbol index would show up as a
  // wrong label in the list.
  for (int32_t seg : segs) addr(segs[0], 0, seg);
  addr(segs[0], 0, ext);
  // `g0` is global and lies at the start of `.s1`, so this entry must name it and not the section
  // symbol used by the first reference.
  addr(segs[0], 0, segs[0], special("..got"));
  elf_object obj = finish();
  EXPECT_EQ(obj.relocations(".rel.s1"),
            (std::vector<std::string>{
                "0000 1 [.s1]", "0004 1 [.s2]", "0008 1 [.s3]",
                "000C 1 [.s4]", "0010 1 [.s5]", "0014 1 [.s6]",
                "0018 1 ext", "001C 3 g0"}));
  // Globals follow the six section symbols and the one local.
  EXPECT_EQ(obj.section(".symtab").header.sh_info, 3u + 6 + 1);
}

TEST_F(ElfTest, TablesLongerThanTheWriteBuffer) {
  // The same shared check as for ELF64, but the expected strings have no addend part because these
  // entries are REL.
  check_large_tables(read_elf_object, 20000, "1 [.text]", "1 ext");
}

TEST_F(ElfTest, OutputMessages) {
  int32_t data = section(".data");
  int32_t ext = external("ext");
  global("var");
  label("var", data, 0);
  // Each row holds a deferred call, the reports it must cause and the growth of `.data`. The calls
  // run later, one by one, so each can be compared with a freshly cleared log. Most refused
  // references still add their field, which keeps later offsets in step, while output to the
  // absolute segment or to an unknown one adds nothing. An odd segment number such as `data + 1`
  // means a segment base, which ELF cannot express.
  struct {
    std::function<void()> emit;
    std::vector<std::string> messages;
    uint32_t grows;  // bytes appended to .data
  } cases[] = {
      {[&] { addr(NO_SEG, 1, NO_SEG); },
       {"error: attempt to assemble code in [ABSOLUTE] space"}, 0},
      {[&] { raw(NO_SEG, {1}); },
       {"error: attempt to assemble code in [ABSOLUTE] space"}, 0},
      {[&] { resv(NO_SEG, 4); }, {}, 0},
      {[&] { addr(data, 0, data + 1); },
       {"error: ELF format does not support segment base references"}, 4},
      {[&] { rel4(data, 0, 4, ext + 1); },
       {"error: ELF format does not support segment base references"}, 4},
      {[&] { addr(data, 0, ext, special("..plt")); },
       {"error: ELF format cannot produce non-PC-relative PLT references"}, 4},
      {[&] { addr(data, 0, ext, data); },
       {"error: ELF format does not support this use of WRT"}, 4},
      {[&] { rel4(data, 0, 4, ext, data); },
       {"error: ELF format does not support this use of WRT"}, 4},
      {[&] { rel4(data, 0, 4, ext, special("..sym")); },
       {"error: ELF format does not support this use of WRT"}, 4},
      {[&] { rel4(data, 0, 4, ext, special("..gotpc")); },
       {"error: ELF format cannot produce PC-relative GOT references"}, 4},
      {[&] { rel4(data, 0, 4, ext, special("..gotoff")); },
       {"error: ELF format cannot produce PC-relative GOT references"}, 4},
      {[&] { rel4(data, 0, 4, ext, special("..got")); },
       {"error: ELF format cannot produce PC-relative GOT references"}, 4},
      {[&] { addr(data, 0, data, NO_SEG, 2); },
       {"error: ELF format does not support non-32-bit relocations"}, 2},
      {[&] { addr(data, 0, ext, NO_SEG, 1); },
       {"error: ELF format does not support non-32-bit relocations"}, 1},
      {[&] { int32_t v = 0;
         // Here the growth is 0, in contrast to the refused four-byte references.
         fmt->fmt_output(data, &v, OUT_REL2ADR | 2, ext, NO_SEG); },
       {"error: ELF format does not support 16-bit relocations"}, 0},
      {[&] { addr(data, 4, ext, special("..got")); },
       {"error: unable to find a suitable global symbol for this reference"},
       4},
      {[&] { addr(data, 0, 1000); },  // a segment nobody announced
       {"error: unable to find a suitable global symbol for this reference"},
       4},
      {[&] {
         uint8_t b = 0;
         // The segment argument is wrong for raw data, yet the byte is still stored after the
         // report.
         fmt->fmt_output(data, &b, OUT_RAWDATA | 1, ext, NO_SEG);
       },
       {"panic: OUT_RAWDATA with other than NO_SEG"}, 1},
      {[&] { rel4(data, 0, 4, data); }, {"panic: intra-segment OUT_REL4ADR"}, 4},
      {[&] { raw(12345, {1}); },
       {"panic: strange segment conditions in ELF driver"}, 0},
  };
  uint32_t expected_len = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Cleared for each row, since the comparison covers the whole log.
    reports.clear();
    cases[i].emit();
    EXPECT_EQ(reports, cases[i].messages);
    expected_len += cases[i].grows;
  }
  elf_object obj = finish();
  // The rows add up to 52 bytes. A row that stored more or less than stated would show here,
  // although not which one.
  EXPECT_EQ(obj.section(".data").header.sh_size, expected_len);
}

// A stabilising pass that runs twice announces every name twice: the
// object still has one symbol per name, at the newer value.
TEST_F(ElfTest, RepeatedAnnouncementUpdatesTheSymbol) {
  int32_t data = section(".data");
  global("g");
  label("g", data, 4);
  label("l", data, 8);
  // Announces both names again through the writer itself, bypassing the symbol table, with new
  // offsets.
  fmt->fmt_symbol("g", data, 12, 1, nullptr);
  fmt->fmt_symbol("l", data, 16, 0, nullptr);
  raw(data, bytes(20, 0));
  // Offset 12 is where `g` lies after the second announcement; a search by its old value 4 would
  // find no match.
  addr(data, 12, data, special("..got"));
  EXPECT_EQ(reports, std::vector<std::string>{});
  elf_object obj = finish();
  // Null, file, absolute, one section symbol and the two names: no duplicates.
  EXPECT_EQ(obj.symbols.size(), 3u + 1 + 2);
  EXPECT_EQ(obj.symbol("g").sym.st_value, 12u);
  EXPECT_EQ(obj.symbol("l").sym.st_value, 16u);
  EXPECT_EQ(obj.relocations(".rel.data"),
            std::vector<std::string>{"0014 3 g"});
}

// Locals announced again in any order: each keeps its first place, the
// last value, and one copy of its name in the string table.  A first
// announcement outside every section stays undefined at 0.
TEST_F(ElfTest, RepeatedLocalsMergeIntoTheirFirstAnnouncement) {
  int32_t data = section(".data");
  for (int round = 0; round < 3; ++round) {
    fmt->fmt_symbol("a", data, 10 + round, 0, nullptr);
    fmt->fmt_symbol(round == 1 ? "c" : "b", data, 20 + round, 0, nullptr);
    // No section has this segment number, so the first announcement is undefined at 0. Later
    // values are not taken over either, as the row "nowhere 0 0" below shows.
    fmt->fmt_symbol("nowhere", 12345 * 2, 30 + round, 0, nullptr);
    fmt->fmt_symbol("nowhere", data, 40 + round, 1, nullptr);  // a global apart
  }
  EXPECT_EQ(reports, std::vector<std::string>{});
  elf_object obj = finish();
  std::vector<std::string> rows;
  // Skips null, file, absolute and the `.data` section symbol.
  for (size_t i = 3 + 1; i < obj.symbols.size(); ++i) {
    const auto& s = obj.symbols[i];
    rows.push_back(s.name + " " + std::to_string(s.sym.st_value) + " " +
                   std::to_string(s.sym.st_shndx));
  }
  // `a` keeps the value of round 2, `b` was announced in rounds 0 and 2, and `c` in round 1 alone.
  // The two `nowhere` symbols stay apart because one is local and the other global.
  EXPECT_EQ(rows, (std::vector<std::string>{"a 12 1", "b 22 1", "nowhere 0 0",
                                            "c 21 1", "nowhere 42 1"}));
  const std::vector<uint8_t>& table = obj.section(".strtab").bytes;
  std::string names(table.begin(), table.end());
  // In order of first announcement, the global among them.
  EXPECT_EQ(names.substr(names.size() - 22),
            std::string("a\0b\0nowhere\0nowhere\0c\0", 22));
}

// A `.bss' declared progbits holds bytes like any other section.
TEST_F(ElfTest, AttributesDecideWhetherASectionHasContents) {
  // The attributes swap the usual roles of the two names, so neither raw bytes in `.bss` nor a
  // reservation in `.data` may cause a warning.
  int32_t bss = section(".bss progbits");
  int32_t data = section(".data nobits");
  raw(bss, {1, 2});
  resv(data, 8);
  EXPECT_EQ(reports, std::vector<std::string>{});
  elf_object obj = finish();
  EXPECT_EQ(obj.section(".bss").bytes, (bytes{1, 2}));
  EXPECT_EQ(obj.section(".data").header.sh_type, SHT_NOBITS);
  EXPECT_EQ(obj.section(".data").header.sh_size, 8u);
}

// The section-name table holds user names in order of creation, then the
// fixed names, then one ".rel" name per relocated section.
TEST_F(ElfTest, SectionNameTable) {
  int32_t b = section(".b");
  int32_t a = section(".a");
  section(".c");
  // `.a` gets its relocation first, yet `.rel.b` comes first in the table: relocation sections
  // follow the order of their targets, not that of the references. `.c` has no relocation and gets
  // no such section.
  addr(a, 0, b);
  addr(b, 0, a);
  elf_object obj = finish();
  const bytes& names = obj.section(".shstrtab").bytes;
  EXPECT_EQ(std::string(names.begin(), names.end()),
            with_zeros("\0.b\0.a\0.c\0.comment\0.shstrtab\0.symtab\0.strtab\0"
                        ".rel.b\0.rel.a\0"));
  std::vector<std::string> order;
  for (const auto& s : obj.sections) order.push_back(s.name);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "", ".b", ".a", ".c", ".comment", ".shstrtab",
                       ".symtab", ".strtab", ".rel.b", ".rel.a"}));
  // sh_info is the index of the section being relocated, and sh_link below is that of the symbol
  // table.
  EXPECT_EQ(obj.section(".rel.b").header.sh_info, 1u);
  EXPECT_EQ(obj.section(".rel.a").header.sh_info, 2u);
  // Strings are section 7 and symbols section 6, after the null section, three user sections,
  // `.comment` and `.shstrtab`.
  EXPECT_EQ(obj.section(".symtab").header.sh_link, 7u);
  EXPECT_EQ(obj.section(".rel.a").header.sh_link, 6u);
}

TEST(ElfOutputName, ReplacesTheExtension) {
  // An empty buffer asks for a name derived from the input, with the directory part kept. A buffer
  // that is already filled is left as it is.
  char out_name[FILE_NAME_MAX] = "";
  elf_output_format()->fmt_output_name("dir/prog.s", out_name, record_report);
  EXPECT_STREQ(out_name, "dir/prog.o");
  char given[FILE_NAME_MAX] = "chosen.obj";
  elf_output_format()->fmt_output_name("prog.asm", given, record_report);
  EXPECT_STREQ(given, "chosen.obj");
}

// Section indices from 0xFF00 up are reserved in ELF: the object refuses
// more sections than fit below them rather than write wrong indices.
TEST_F(ElfTest, TooManySections) {
  char name[32];
  // Even with a relocation section for each, 32000 sections need 2 * 32000 + 5 = 64005 headers,
  // below the reserved 0xFF00 = 65280.
  for (int i = 0; i < 32000; ++i) {
    std::snprintf(name, sizeof name, ".s%d", i);
    section(name);
  }
  EXPECT_EQ(reports, std::vector<std::string>{});
  // The limit falls exactly here: 32000 sections raise no report and the next one does.
  section(".one_more");
  EXPECT_EQ(reports,
            std::vector<std::string>{"error: too many sections for an ELF32 object"});
}
