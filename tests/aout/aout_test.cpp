// The a.out writers driven through their output-format operations, the file
// read back with a reader written from the a.out layout: exec header,
// relocation_info words (symbol number in bits 0-23, pc-relative 24, length
// 25-26, extern 27, base-relative 28, jump-table 29), nlist entries.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "output/aout/aout.h"
#include "tests/support/report_log.h"
#include "tests/support/temp_path.h"

using report_log::record_report;
using report_log::reports;

using bytes = std::vector<uint8_t>;

// Drives an a.out writer through its out_format table and checks the bytes it leaves on disk. A
// test calls open first, which resets the shared assembler state, starts the writer on a temporary
// file and fetches the three section numbers. It then feeds output and symbols through the thin
// wrappers, and messages and special names collect in the static lists reports and defined.
// Calling finish makes the writer lay out the file, and parse turns that into an aout_file whose
// fields the test compares. Multi-byte values go through le32, which throws on a short file, so
// truncation fails the test.
static uint32_t le32(const bytes& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 |
         static_cast<uint32_t>(b.at(at + 3)) << 24;
}

struct reloc_entry {
  uint32_t address;
  // An entry number in the symbol table when external is set. Otherwise the tests expect a section
  // code here: 4 for .text, 6 for .data, 8 for .bss.
  uint32_t symbol;
  bool pcrel;
  int length;  // bytes
  bool external;
  bool baserel;
  bool jmptab;
};

struct nlist_entry {
  std::string name;
  uint8_t type;
  uint8_t other;
  // For a plain symbol its value, for a common symbol its size. In the extra entry of type 0Dh
  // that follows a sized symbol, it is that symbol's size.
  uint32_t value;
};

struct aout_file {
  uint32_t magic = 0, text_len = 0, data_len = 0, bss_len = 0;
  bytes text, data;
  std::vector<reloc_entry> text_relocs, data_relocs;
  std::vector<nlist_entry> symbols;
};

// Decodes size bytes of relocations starting at offset at. Each entry is eight bytes: the field's
// address within its section, then the packed word.
static std::vector<reloc_entry> read_relocs(const bytes& b, size_t at,
                                            uint32_t size) {
  std::vector<reloc_entry> out;
  for (uint32_t i = 0; i < size; i += 8) {
    uint32_t word = le32(b, at + i + 4);
    // The two-bit length code is a power of two, so codes 0, 1 and 2 become widths of 1, 2 and 4
    // bytes.
    out.push_back({le32(b, at + i), word & 0xFFFFFF, (word >> 24 & 1) != 0,
                   1 << (word >> 25 & 3), (word >> 27 & 1) != 0,
                   (word >> 28 & 1) != 0, (word >> 29 & 1) != 0});
  }
  return out;
}

// Walks the file in its fixed order: a 32-byte header, text, data, text relocations, data
// relocations, symbols, strings. Each part starts where the one before it ends, so at must advance
// by the exact header length every time.
static aout_file parse(const bytes& b) {
  aout_file f;
  f.magic = le32(b, 0);
  f.text_len = le32(b, 4);
  f.data_len = le32(b, 8);
  f.bss_len = le32(b, 12);
  // The word at offset 20 is skipped; no test looks at it.
  uint32_t syms = le32(b, 16), trsize = le32(b, 24), drsize = le32(b, 28);
  size_t at = 32;
  f.text.assign(b.begin() + static_cast<long>(at),
                b.begin() + static_cast<long>(at + f.text_len));
  at += f.text_len;
  f.data.assign(b.begin() + static_cast<long>(at),
                b.begin() + static_cast<long>(at + f.data_len));
  at += f.data_len;
  f.text_relocs = read_relocs(b, at, trsize);
  at += trsize;
  f.data_relocs = read_relocs(b, at, drsize);
  at += drsize;
  size_t strings = at + syms;
  // The string table begins with its own length, which counts those four bytes, and it must reach
  // exactly to the end of the file. Because finish always parses, this checks the whole layout
  // even in tests that ignore the result.
  EXPECT_EQ(le32(b, strings), b.size() - strings);
  for (uint32_t i = 0; i < syms; i += 12) {
    uint32_t name = le32(b, at + i);
    nlist_entry e;
    // Name offsets count from the start of the string table, length word included.
    e.name = reinterpret_cast<const char*>(b.data() + strings + name);
    e.type = b.at(at + i + 4);
    e.other = b.at(at + i + 5);
    e.value = le32(b, at + i + 8);
    f.symbols.push_back(e);
  }
  return f;
}

// Holds one open writer at a time. A test may call open again after finish, as the table-driven
// ones do, because open rebuilds all the state it uses.
class AoutTest : public ::testing::Test {
 protected:
  void open(out_format* format) {
    fmt = format;
    defined.clear();
    settings_reset();
    reports.clear();
    pass_stage = 1;
    // Segment numbers restart here, before fmt_init and the section calls draw new ones.
    seg_reset();
    corelib_set_report(record_report);
    eval_set_context(nullptr, nullptr, nullptr);
    path = test_temp_path("aout_test.o");
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fmt->fmt_init(out, record_report, define_recorder, expr_evaluate);
    int bits = 0;
    // A null name asks for the default section, which the tests take to be .text in 32-bit mode.
    text = fmt->fmt_section(nullptr, 1, &bits);
    EXPECT_EQ(bits, 32);
    data = section(".data");
    bss = section(".bss");
  }

  // The BSD writer defines its special names through this callback.
  static void define_recorder(const char* name, int32_t segment, int32_t,
                              const char*, int, int, out_format*, report_fn) {
    defined.push_back({name, segment});
  }

  // The name is copied because fmt_section takes a mutable string.
  int32_t section(const char* name) {
    std::string copy = name;
    int bits = 0;
    return fmt->fmt_section(copy.data(), 2, &bits);
  }
  // Gives the segment number to pass as wrt. An unknown name fails the test but returns NO_SEG, so
  // the test can run on.
  int32_t special(const char* name) const {
    for (const auto& d : defined)
      if (d.first == name) return d.second;
    ADD_FAILURE() << name << " not defined";
    return NO_SEG;
  }

  // The output kind and the byte count share one argument, so the count is or-ed into the kind.
  void raw(int32_t segto, bytes b) {
    fmt->fmt_output(segto, b.data(), OUT_RAWDATA | static_cast<uint32_t>(b.size()),
                    NO_SEG, NO_SEG);
  }
  void addr(int32_t segto, int32_t value, uint32_t width, int32_t segment,
            int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, OUT_ADDR | width, segment, wrt);
  }
  // For relative kinds the low bits hold the distance from the start of the field to the end of
  // the instruction, not a width. The kind itself fixes the width.
  void rel(int32_t segto, uint32_t kind, int32_t value, uint32_t to_end,
           int32_t segment, int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, kind | to_end, segment, wrt);
  }
  // An is_global of 0 is a local, 1 a global and 2 a common symbol, for which offset carries the
  // size.
  void symbol(const char* name, int32_t segment, int32_t offset, int is_global,
              const char* special_text = nullptr) {
    fmt->fmt_symbol(name, segment, offset, is_global, special_text);
  }

  // Nothing here closes the stream given to fmt_init, so reading the path back depends on
  // fmt_finish having written everything out.
  aout_file finish() {
    fmt->fmt_finish(0);
    std::ifstream in(path, std::ios::binary);
    return parse(bytes(std::istreambuf_iterator<char>(in), {}));
  }

  // Static because define_recorder is a plain callback with no object to reach; open has to clear
  // it between writers.
  static inline std::vector<std::pair<std::string, int32_t>> defined;
  out_format* fmt = nullptr;
  std::string path;
  int32_t text = 0, data = 0, bss = 0;
};

// A trailing blank, another case, an attribute or an empty name all make the lookup return -1
// instead of a near match.
TEST_F(AoutTest, SectionNamesMustBeExact) {
  open(aout_output_format());
  EXPECT_NE(text, data);
  EXPECT_NE(data, bss);
  EXPECT_EQ(section(".text"), text);
  for (const char* name : {".text ", ".TEXT", ".text align=4", ".rodata", ""})
    EXPECT_EQ(section(name), -1) << '"' << name << '"';
  finish();
}

TEST_F(AoutTest, RegistryNamesAndSpecialSymbols) {
  open(aout_output_format());
  EXPECT_STREQ(fmt->keyword, "aout");
  EXPECT_STREQ(fmt->long_name, "Linux a.out object files");
  EXPECT_TRUE(defined.empty());
  finish();

  open(aoutb_output_format());
  EXPECT_STREQ(fmt->keyword, "aoutb");
  EXPECT_STREQ(fmt->long_name, "NetBSD/FreeBSD a.out object files");
  // Five fresh segments after the three sections, each defined as its base.
  ASSERT_EQ(defined.size(), 5u);
  const char* names[] = {"..gotpc", "..gotoff", "..got", "..plt", "..sym"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(defined[static_cast<size_t>(i)].first, names[i]);
    // Segment numbers go up in steps of two, and the odd number above a segment stands for its
    // base. So ..gotpc is bss + 3 and ..sym is bss + 11.
    EXPECT_EQ(defined[static_cast<size_t>(i)].second, bss + 2 + 2 * i + 1);
  }
  aout_file f = finish();
  // The 40h bit seen in later tests is clear, since defining the special names is not a use of
  // them.
  EXPECT_EQ(f.magic, 0x07018600u);
  EXPECT_TRUE(f.symbols.empty());
}

// Covers where output lands when the target section is unusual. Initialised output to .bss is
// dropped with a warning but still takes up its space.
TEST_F(AoutTest, OutputCallsBySection) {
  open(aout_output_format());
  int32_t foreign = seg_alloc();
  raw(foreign, {0xC3});
  addr(bss, 0, 2, NO_SEG);
  rel(bss, OUT_REL4ADR, 0, 4, foreign);
  rel(bss, OUT_REL2ADR, 0, 2, foreign);
  fmt->fmt_output(bss, nullptr, OUT_RESV | 3, NO_SEG, NO_SEG);
  // Reserving space in absolute space is silent; only the raw byte after it is an error.
  fmt->fmt_output(NO_SEG, nullptr, OUT_RESV | 8, NO_SEG, NO_SEG);
  raw(NO_SEG, {1});
  fmt->fmt_output(data, nullptr, OUT_RESV | 2, NO_SEG, NO_SEG);
  addr(data, -2, 1, NO_SEG);
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "warning: attempt to assemble code in segment " +
                    std::to_string(foreign) + ": defaulting to `.text'",
                "warning: attempt to initialise memory in the BSS section: "
                "ignored",
                "warning: attempt to initialise memory in the BSS section: "
                "ignored",
                "warning: attempt to initialise memory in the BSS section: "
                "ignored",
                "error: attempt to assemble code in [ABSOLUTE] space",
                "warning: uninitialised space declared in data section: "
                "zeroing",
            }));
  aout_file f = finish();
  // The byte for the foreign segment ended up in .text. Both .text and .data are filled up to a
  // multiple of four with 90h.
  EXPECT_EQ(f.text, (bytes{0xC3, 0x90, 0x90, 0x90}));
  EXPECT_EQ(f.data, (bytes{0, 0, 0xFE, 0x90}));
  EXPECT_EQ(f.bss_len, 12u);  // 2 + 4 + 2 + 3, rounded up
}

// The recorder returns even for a panic, so all three calls run and each leaves its message.
// Relative references within one section are not expected to reach the writer.
TEST_F(AoutTest, InternalInconsistenciesArePanics) {
  open(aout_output_format());
  int32_t ext = seg_alloc();
  uint8_t b = 0;
  fmt->fmt_output(text, &b, OUT_RAWDATA | 1, ext, NO_SEG);
  rel(text, OUT_REL2ADR, 0, 2, text);
  rel(data, OUT_REL4ADR, 0, 4, data);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "panic: OUT_RAWDATA with other than NO_SEG",
                         "panic: intra-segment OUT_REL2ADR",
                         "panic: intra-segment OUT_REL4ADR"}));
  finish();
}

// Narrow fields referring to .data and .bss get the section start added at
// the end and wrap within their width; the length code follows the width.
TEST_F(AoutTest, NarrowSectionRelativeFields) {
  open(aout_output_format());
  raw(text, bytes(6, 0x90));
  raw(data, {1, 2, 3});
  // FBh + 12 is 107h, and one byte keeps 07h.
  addr(text, 0xFB, 1, data);       // + 12, the data start: wraps to 07h
  // 1234h + 18h is 124Ch, stored as 4C 12.
  addr(text, 0x1234, 2, bss);      // + 24, the bss start
  addr(data, 2, 4, text);          // text-relative: unchanged
  rel(data, OUT_REL2ADR, 0x10, 2, bss);
  aout_file f = finish();
  ASSERT_EQ(f.text_relocs.size(), 2u);
  EXPECT_EQ(f.text_relocs[0].address, 6u);
  EXPECT_EQ(f.text_relocs[0].symbol, 6u);
  EXPECT_EQ(f.text_relocs[0].length, 1);
  EXPECT_EQ(f.text_relocs[1].address, 7u);
  EXPECT_EQ(f.text_relocs[1].symbol, 8u);
  EXPECT_EQ(f.text_relocs[1].length, 2);
  EXPECT_EQ(f.text, (bytes{0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x07, 0x4C, 0x12,
                           0x90, 0x90, 0x90}));
  ASSERT_EQ(f.data_relocs.size(), 2u);
  EXPECT_EQ(f.data_relocs[0].symbol, 4u);
  EXPECT_FALSE(f.data_relocs[0].pcrel);
  EXPECT_EQ(f.data_relocs[1].symbol, 8u);
  EXPECT_TRUE(f.data_relocs[1].pcrel);
  EXPECT_EQ(f.data_relocs[1].length, 2);
  // 10h minus the end of the field (7 + 2), plus the bss start.
  EXPECT_EQ(le32(f.data, 3), 2u);
  // Put together from two bytes, because le32 at offset 7 would take in the padding behind the
  // field.
  uint32_t field = f.data.at(7) | f.data.at(8) << 8;
  EXPECT_EQ(field, 0x10u - 9u + 24u);
  EXPECT_EQ(f.text_len, 12u);  // 6 + 1 + 2, padded
  EXPECT_EQ(f.data_len, 12u);  // 3 + 4 + 2, padded
}

// Symbol numbers count entries: a sized symbol takes two, so relocations
// against later symbols name the right entry.
TEST_F(AoutTest, SizedSymbolsShiftLaterNumbers) {
  open(aoutb_output_format());
  int32_t ext = seg_alloc();
  symbol("fn", text, 0, 1, "function 5");
  symbol("obj", data, 0, 1, "object 4");
  symbol("ext", ext, 0, 1);
  raw(text, {0x90, 0xE8});
  rel(text, OUT_REL4ADR, 0, 4, ext);
  addr(text, 0, 4, data, special("..got"));  // exact: obj, at data offset 0
  // The message is evaluated only on failure, when reports has a front element.
  EXPECT_TRUE(reports.empty()) << reports.front();
  aout_file f = finish();
  // Three symbols give five entries: fn at 0, its size at 1, obj at 2, its size at 3, ext at 4.
  ASSERT_EQ(f.symbols.size(), 5u);
  EXPECT_EQ(f.symbols[0].name, "fn");
  EXPECT_EQ(f.symbols[0].other, 2);
  EXPECT_EQ(f.symbols[1].type, 0x0D);
  EXPECT_EQ(f.symbols[1].value, 5u);
  EXPECT_EQ(f.symbols[2].other, 1);
  EXPECT_EQ(f.symbols[3].type, 0x0D);
  EXPECT_EQ(f.symbols[3].value, 4u);
  EXPECT_EQ(f.symbols[4].name, "ext");
  ASSERT_EQ(f.text_relocs.size(), 2u);
  EXPECT_EQ(f.text_relocs[0].symbol, 4u);
  EXPECT_TRUE(f.text_relocs[0].external);
  EXPECT_EQ(f.text_relocs[1].symbol, 2u);
  EXPECT_TRUE(f.text_relocs[1].baserel);
  EXPECT_EQ(f.magic, 0x07018640u);
}

// Among globals with the same value the one announced last wins, for the
// exact (..got) and the nearest (..sym) search alike; with no globals at
// all a zero-offset ..got and any ..sym fall back to a section relocation.
TEST_F(AoutTest, GlobalSymbolChoice) {
  open(aoutb_output_format());
  symbol("first", data, 4, 1);
  symbol("second", data, 4, 1);
  symbol("later", data, 12, 1);
  symbol("local", data, 8, 0);
  addr(text, 4, 4, data, special("..got"));
  // The nearest global at or below 11 is second at 4. The symbol later, at 12, lies above, and
  // local, at 8, does not count because it is not global.
  addr(text, 11, 4, data, special("..sym"));
  addr(text, 3, 4, data, special("..sym"));  // nothing at or below 3
  addr(text, 0, 4, bss, special("..got"));
  addr(text, 5, 4, bss, special("..sym"));
  addr(text, 5, 4, bss, special("..got"));   // no global in .bss
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "error: unable to find a suitable global symbol for this "
                "reference",
                "error: unable to find a suitable global symbol for this "
                "reference"}));
  // Written after the references on purpose or not, it still moves the .bss start to 40, as
  // section starts are added only at the end.
  raw(data, bytes(16, 0));
  aout_file f = finish();
  // Six references but four relocations: a refused one writes its field and no entry.
  ASSERT_EQ(f.text_relocs.size(), 4u);
  EXPECT_EQ(f.text_relocs[0].symbol, 1u);  // second
  EXPECT_TRUE(f.text_relocs[0].external);
  EXPECT_TRUE(f.text_relocs[0].baserel);
  EXPECT_EQ(f.text_relocs[1].symbol, 1u);
  EXPECT_FALSE(f.text_relocs[1].baserel);
  EXPECT_EQ(f.text_relocs[2].symbol, 8u);  // .bss section, base-relative
  EXPECT_FALSE(f.text_relocs[2].external);
  EXPECT_TRUE(f.text_relocs[2].baserel);
  EXPECT_EQ(f.text_relocs[3].symbol, 8u);
  EXPECT_FALSE(f.text_relocs[3].baserel);
  // Fields: 4-4, 11-4, 3 unchanged, then the two .bss fields with the bss
  // start (24 + 16) added, and the refused one left as it was.
  std::vector<uint32_t> fields;
  for (size_t i = 0; i < 24; i += 4) fields.push_back(le32(f.text, i));
  EXPECT_EQ(fields, (std::vector<uint32_t>{0, 7, 3, 40, 45, 5}));
  EXPECT_EQ(f.magic, 0x07018640u);  // ..got
}

// The anchor is the local announced first, not the one with the lowest offset: a at 2 gives 10 - 2
// = 8, where b would give 9 and the global g 10.
TEST_F(AoutTest, GotoffAnchorIsFirstLocal) {
  open(aoutb_output_format());
  symbol("g", data, 0, 1);
  symbol("a", data, 2, 0);
  symbol("b", data, 1, 0);
  addr(text, 10, 4, data, special("..gotoff"));
  aout_file f = finish();
  ASSERT_EQ(f.text_relocs.size(), 1u);
  EXPECT_EQ(f.text_relocs[0].symbol, 1u);
  EXPECT_TRUE(f.text_relocs[0].baserel);
  EXPECT_FALSE(f.text_relocs[0].external);
  EXPECT_EQ(le32(f.text, 0), 8u);
}

// Type keywords match in any case. A local or an undefined external is refused them but still gets
// its entry, with other left at 0.
TEST_F(AoutTest, SymbolTypesAndSpecialText) {
  open(aoutb_output_format());
  int32_t ext = seg_alloc();
  symbol("abs", NO_SEG, 5, 0);
  symbol("gabs", NO_SEG, 6, 1, "data");
  symbol("t", text, 1, 1, "FUNC");
  symbol("d", data, 2, 0, "function");
  symbol("e", ext, 0, 1, "function");
  symbol("c", seg_alloc(), 64, 2);
  // An unknown keyword is reported, yet the size after it is kept, so seven symbols make eight
  // entries.
  symbol("x", text, 0, 1, "weird 4");
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "error: no special symbol features supported here",
                         "error: no special symbol features supported here",
                         "error: unrecognised symbol type `weird'"}));
  aout_file f = finish();
  ASSERT_EQ(f.symbols.size(), 8u);
  struct want {
    const char* name;
    uint8_t type, other;
    uint32_t value;
  };
  // Globals have bit 0 of the type set: absolute 2 becomes 3 and text 4 becomes 5. A common symbol
  // looks like an undefined external whose value is its size.
  const want expected[] = {{"abs", 2, 0, 5},  {"gabs", 3, 1, 6}, {"t", 5, 2, 1},
                           {"d", 6, 0, 2},    {"e", 1, 0, 0},    {"c", 1, 0, 64},
                           {"x", 5, 0, 0},    {"x", 0x0D, 0, 4}};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.symbols[i].name, expected[i].name);
    EXPECT_EQ(f.symbols[i].type, expected[i].type);
    EXPECT_EQ(f.symbols[i].other, expected[i].other);
    EXPECT_EQ(f.symbols[i].value, expected[i].value);
  }
}

TEST_F(AoutTest, LinuxRefusesSizesAndWrt) {
  open(aout_output_format());
  int32_t ext = seg_alloc();
  symbol("f", text, 0, 1, "function 4");
  // A known special name is accepted quietly and an unknown one is an error; neither enters the
  // symbol table.
  symbol("..gotpc", text, 0, 0);
  symbol("..bad", text, 0, 0);
  addr(text, 0, 4, ext, 0x40000001);
  rel(text, OUT_REL4ADR, 0, 4, ext, 0x40000001);
  // The number ext + 1 names the base of ext, which this format has no relocation for.
  addr(text, 0, 4, ext + 1);
  rel(text, OUT_REL2ADR, 0, 2, ext + 1);
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "error: Linux a.out does not support symbol size information",
                "error: unrecognised special symbol `..bad'",
                "error: Linux a.out format does not support any use of WRT",
                "error: Linux a.out format does not support any use of WRT",
                "error: a.out format does not support segment base references",
                "error: a.out format does not support segment base references"}));
  aout_file f = finish();
  EXPECT_EQ(f.magic, 0x00640107u);
  EXPECT_EQ(f.symbols.size(), 1u);
  // 4 + 4 + 4 + 2 is 14, padded to 16.
  EXPECT_EQ(f.text_len, 16u);  // the fields are still written
}

// Each row uses a new writer, so a flag set by one row cannot carry over to the next. Reports are
// not compared, which lets the refused row check the flag alone.
TEST_F(AoutTest, PicFlagOnlyFromGotAndPlt) {
  struct row {
    const char* wrt;
    bool relative;
    uint32_t magic;
  };
  const row rows[] = {{"..sym", false, 0x07018600u},
                      {"..gotpc", false, 0x07018640u},
                      {"..gotoff", false, 0x07018640u},
                      {"..got", false, 0x07018640u},
                      {"..plt", true, 0x07018640u},
                      {"..plt", false, 0x07018640u}};  // refused, yet flagged
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.wrt) + (r.relative ? " relative" : ""));
    open(aoutb_output_format());
    int32_t ext = seg_alloc();
    symbol("ext", ext, 0, 1);
    symbol("here", data, 0, 0);
    if (r.relative)
      rel(text, OUT_REL4ADR, 0, 4, ext, special(r.wrt));
    else
      addr(text, 0, 4, ext, special(r.wrt));
    aout_file f = finish();
    EXPECT_EQ(f.magic, r.magic);
  }
}

TEST_F(AoutTest, OutputNameAndMacros) {
  open(aout_output_format());
  finish();
  char out[FILE_NAME_MAX] = "";
  fmt->fmt_output_name("prog.asm", out, record_report);
  EXPECT_STREQ(out, "prog.o");
  ASSERT_NE(fmt->std_macros, nullptr);
  EXPECT_STREQ(fmt->std_macros[0], "%define __SECT__ [section .text]");
  // The list ends at a null pointer, so a null second entry means there is just one debug format.
  EXPECT_EQ(fmt->debug_formats[1], nullptr);
  EXPECT_STREQ(fmt->debug_formats[0]->keyword, "null");
}
