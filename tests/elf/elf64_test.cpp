// The ELF64 writer driven through its output-format operations, the object
// read back with the C library's Elf64 structures.  Expected relocation
// types and addends follow the x86-64 psABI: RELA entries carry the addend
// and the field stays zero.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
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

// Drives the ELF64 writer by calling its output operation directly: the helpers append fields to
// `.text`, the tests compare the recorded reports, and finish() turns the accumulated state into
// an object that is parsed again. Offsets therefore follow from the order and width of the calls,
// and nothing can be checked in the object until finish() has run. Sections, labels and special
// segment numbers come from the shared base fixture.
class Elf64Test : public elf_writer_test {
 protected:
  Elf64Test() : elf_writer_test(elf64_output_format(), 64) {}

  // The operation code and the field width share one argument, so `OUT_ADDR | 2` asks for a
  // two-byte address. The value travels by pointer to a 32-bit variable, which is why eight-byte
  // fields go through addr64().
  void addr(int32_t value, int32_t segment, int32_t wrt = NO_SEG,
            uint32_t width = 4) {
    fmt->fmt_output(text, &value, OUT_ADDR | width, segment, wrt);
  }
  void addr64(int64_t value, int32_t segment, int32_t wrt = NO_SEG) {
    fmt->fmt_output(text, &value, OUT_ADDR | 8, segment, wrt);
  }
  // `to_end` is the distance from the start of the field to the end of the instruction, not a
  // field size; the field is four bytes wide. The addend becomes value - to_end, so (0, 4) gives
  // -4 and (0x10, 5) gives +11.
  void rel4(int32_t value, uint32_t to_end, int32_t segment,
            int32_t wrt = NO_SEG) {
    fmt->fmt_output(text, &value, OUT_REL4ADR | to_end, segment, wrt);
  }

  elf64_object finish() { return finish_with(read_elf64_object); }
};

}  // namespace

TEST(Elf64Format, RegisteredAfterTheOthersAndElf32IsElf) {
  EXPECT_EQ(find_format("elf64"), elf64_output_format());
  EXPECT_EQ(find_format("elf32"), elf_output_format());
  EXPECT_STREQ(elf64_output_format()->long_name,
               "ELF64 (x86-64) object files (e.g. Linux)");
}

TEST_F(Elf64Test, HeaderAndTableLayout) {
  // `.data` is created before anything reaches `.text`. The one eight-byte reference then forces a
  // relocation, without which there would be no `.rela.text` to inspect.
  int32_t data = section(".data");
  label("v", data, 0);
  addr64(0, data);
  elf64_object obj = finish();
  EXPECT_EQ(obj.header.e_ident[EI_CLASS], ELFCLASS64);
  EXPECT_EQ(obj.header.e_machine, EM_X86_64);
  EXPECT_EQ(obj.header.e_type, ET_REL);
  EXPECT_EQ(obj.header.e_ehsize, sizeof(Elf64_Ehdr));
  EXPECT_EQ(obj.header.e_shentsize, sizeof(Elf64_Shdr));
  // The ELF64 header takes 64 bytes, so the section header table follows it with no gap.
  EXPECT_EQ(obj.header.e_shoff, 64u);
  const auto& symtab = obj.section(".symtab");
  EXPECT_EQ(symtab.header.sh_entsize, sizeof(Elf64_Sym));
  EXPECT_EQ(symtab.header.sh_addralign, 8u);
  const auto& rela = obj.section(".rela.text");
  EXPECT_EQ(rela.header.sh_type, SHT_RELA);
  EXPECT_EQ(rela.header.sh_entsize, sizeof(Elf64_Rela));
  // section_index() returns -1 for a missing section. Widened to 64 bits that cannot equal the
  // 32-bit field, so an absent `.symtab` fails here too.
  EXPECT_EQ(rela.header.sh_link, static_cast<uint64_t>(obj.section_index(".symtab")));
  EXPECT_EQ(rela.header.sh_info, static_cast<uint64_t>(obj.section_index(".text")));
  EXPECT_FALSE(obj.has_section(".rel.text"));
  EXPECT_EQ(obj.symbol("v").sym.st_shndx, obj.section_index(".data"));
}

TEST_F(Elf64Test, RelocationMapping) {
  int32_t data = section(".data");
  int32_t ext = external("puts");
  int32_t got = external("_GLOBAL_OFFSET_TABLE_");
  symbol_mark_global("var", nullptr, record_report);
  // `var` sits at offset 8, not 0, so the cases below can tell a reference through the section
  // symbol (addend 8 or more) from one through `var` itself (8 subtracted).
  label("var", data, 8);
  fmt->fmt_output(data, bytes(16, 0).data(), OUT_RAWDATA | 16, NO_SEG, NO_SEG);
  addr64(0x1122334455667788, NO_SEG);          // 00: a plain 64-bit number
  addr64(8 + 2, data);                         // 08: 64 .data +10
  addr(4, ext);                                // 10: 32 puts +4
  rel4(0, 4, ext);                             // 14: PC32 puts -4
  rel4(0x10, 5, data);                         // 18: PC32 .data, imm after
  rel4(0, 4, ext, special("..plt"));           // 1C: PLT32 puts -4
  rel4(0, 4, ext, special("..gotpcrel"));      // 20: GOTPCREL puts -4
  // Offset 8 in `.data` is exactly `var`, so the relocation names that symbol: 8 - 8 - 4 leaves
  // -4.
  rel4(8, 4, data, special("..gotpcrel"));     // 24: GOTPCREL var -4
  addr64(8, data, special("..gotoff"));        // 28: GOTOFF64 .data +8
  addr(8, data, special("..got"));             // 30: GOT32 var
  addr64(0, ext, special("..got"));            // 34: GOT64 puts
  // `..sym` settles on the global at or below the target: 11 - 8 gives `var` +3.
  addr(11, data, special("..sym"));            // 3C: 32 var +3
  rel4(0, 4, got, special("..gotpc"));         // 40: GOTPC32 -4
  EXPECT_EQ(reports, std::vector<std::string>{});
  elf64_object obj = finish();
  bytes want(0x44, 0);
  // Little-endian bytes of the plain number: 0x88 at index 0 down to 0x88 - 0x77 = 0x11 at index
  // 7. The other 0x3C bytes stay zero because RELA keeps addends out of the fields.
  for (int i = 0; i < 8; ++i) want[i] = static_cast<uint8_t>(0x88 - 0x11 * i);
  EXPECT_EQ(obj.section(".text").bytes, want);
  EXPECT_EQ(obj.relocations(".rela.text"),
            (std::vector<std::string>{
                "0008 1 [.data] +10", "0010 10 puts +4", "0014 2 puts -4",
                "0018 2 [.data] +11", "001C 4 puts -4", "0020 9 puts -4",
                "0024 9 var -4", "0028 25 [.data] +8", "0030 3 var +0",
                "0034 27 puts +0", "003C 10 var +3",
                "0040 26 _GLOBAL_OFFSET_TABLE_ -4"}));
}

TEST_F(Elf64Test, TablesLongerThanTheWriteBuffer) {
  // The expected strings use the notation of relocations(), without the offset. The trailing " +0"
  // comes from the RELA entry and has no counterpart in the ELF32 version of this test.
  check_large_tables(read_elf64_object, 20000, "10 [.text] +0", "10 ext +0");
}

// One narrow reference is accepted with a warning and three are refused with errors. The reports
// must arrive in call order, since the whole vector is compared.
TEST_F(Elf64Test, NarrowFieldsAndRefusals) {
  int32_t ext = external("f");
  addr(0, ext, NO_SEG, 2);                   // R_X86_64_16, a GNU extension
  addr(0, ext, special("..plt"));            // no absolute PLT reference
  addr(0, ext, special("..gotoff"));         // GOTOFF is 64-bit only
  rel4(0, 4, ext, special("..got"));         // no relative GOT32
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "warning: using 8- or 16-bit relocation in ELF, a GNU extension",
                "error: ELF format cannot produce non-PC-relative PLT references",
                "error: ELF64 format does not support 4-byte GOT references",
                "error: ELF format cannot produce PC-relative GOT references"}));
  elf64_object obj = finish();
  EXPECT_EQ(obj.relocations(".rela.text"),
            (std::vector<std::string>{"0000 12 f +0"}));
  // A refused reference still takes up its four bytes, so the offsets of whatever follows do not
  // shift.
  EXPECT_EQ(obj.section(".text").bytes.size(), 2u + 4 + 4 + 4);
}

// The GNU toolchain reads the flags of this section to decide whether the program needs an
// executable stack. No flags at all, not even SHF_ALLOC, is the request for a non-executable one.
TEST_F(Elf64Test, StackNoteSectionTakesNoFlags) {
  section(".note.GNU-stack");
  elf64_object obj = finish();
  EXPECT_EQ(obj.section(".note.GNU-stack").header.sh_flags, 0u);
  EXPECT_EQ(obj.section(".note.GNU-stack").header.sh_type, SHT_PROGBITS);
}
