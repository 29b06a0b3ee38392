// The COFF, Win32 and Win64 writers driven through their output-format
// operations.
// Objects are read back with a reader written from the file format
// definition; expected values follow from the format's rules (flags per
// variant, symbol numbering, relocation types and field adjustments).

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/settings.h"
#include "core/corelib.h"
#include "driver/options.h"
#include "output/coff/coff.h"
#include "tests/coff/coff_reader.h"
#include "tests/support/report_log.h"

using report_log::record_report;
using report_log::reports;

// Thrown in place of ending the process, so that a test can provoke a panic or fatal error, catch
// this and check the exit status.
struct vekt_exited {
  int status;
};
static void throw_on_exit(int status) { throw vekt_exited{status}; }

struct defined_name {
  std::string name;
  int32_t segment;
};
// Filled by recording_define during fmt_init and emptied by open(). special() looks segments up
// here, and TearDown checks the final count.
static std::vector<defined_name> defined;
// Stands in for the assembler's label definer. Beyond recording the name it checks that the writer
// defines it at offset 0, with no special text and as neither a normal nor a global label.
static void recording_define(const char* name, int32_t segment, int32_t offset,
                             const char* special, int is_norm, int is_global, out_format*,
                             report_fn) {
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(special, nullptr);
  EXPECT_EQ(is_norm, 0);
  EXPECT_EQ(is_global, 0);
  defined.push_back({name, segment});
}

// What a test needs to know to run one body against several formats: the expected header values
// and the few rules that differ. Tests loop over pointers to these and branch on win32 where the
// results part.
struct variant {
  const char* keyword;
  bool win32;  // the Microsoft rules: alignment, info sections, relative fields
  // Complete flag words expected for a section of each kind with no alignment given. In the
  // Microsoft variants they include the default alignment, 16 bytes for code and 4 for data and
  // BSS.
  uint32_t code, data, bss;
  out_format* (*format)();
  uint16_t machine;
  int bits;
  uint16_t rel32;  // relocation type of a call to an external
  // How many names fmt_init is expected to define through the callback; only the Win64 row has
  // any.
  size_t special_names;
};

static const variant COFF = {"coff", false, 0x20, 0x40, 0x80, coff_output_format, 0x014C, 32,
                             20, 0};
static const variant WIN32 = {"win32", true, 0x60500020, 0xC0300040, 0xC0300080,
                              win32_output_format, 0x014C, 32, 20, 0};
static const variant WIN64 = {"win64", true, 0x60500020, 0xC0300040, 0xC0300080,
                              win64_output_format, 0x8664, 64, 4, 2};

// Drives one writer through its operations in the order the tests need: open(), then sections,
// symbols and output, then finish() or finish_read(). A test may call open() again for another
// object, which resets the segment numbers and the recorded reports and reuses the same path.
class CoffWriter : public ::testing::Test {
 public:
  void open(const variant& v, const char* input_name = "input.asm") {
    var = &v;
    reports.clear();
    defined.clear();
    corelib_set_report(record_report);
    // With this hook a panic or fatal error unwinds to the test as vekt_exited; TearDown takes it
    // out again.
    set_exit_hook(throw_on_exit);
    // Segment numbers start afresh for each object, so numbers kept from an earlier open() must
    // not be used after this.
    seg_reset();
    // A fixed time stamp makes whole files comparable byte for byte. Its bytes appear in the
    // header as 78 56 34 12.
    setenv("SOURCE_DATE_EPOCH", "305419896", 1);  // 0x12345678
    fmt = v.format();
    // ctest runs the tests of this file in parallel processes.
    path = ::testing::TempDir() + "coff_test_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(getpid()) + ".o";
    std::strcpy(out_name, path.c_str());
    // This call is what hands the writer the source name for the .file record, so it has to come
    // before fmt_init and the output.
    fmt->fmt_output_name(input_name, out_name, record_report);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fmt->fmt_init(f, record_report, recording_define, nullptr);
    EXPECT_EQ(defined.size(), v.special_names);
    // Starts at 16, a value none of the variants uses, so the check below proves that the writer
    // set it.
    int bits = 16;
    // A null name asks for the default section. The result is a reserved segment number; the
    // section itself enters the object only when something is put in it or it is named.
    text = fmt->fmt_section(nullptr, 1, &bits);
    EXPECT_EQ(bits, v.bits);
  }
  void TearDown() override {
    // A test that works on the registry alone never calls open(), so path is empty and var is null
    // here.
    if (!path.empty()) std::remove(path.c_str());
    set_exit_hook(nullptr);
    unsetenv("SOURCE_DATE_EPOCH");
    // Only fmt_init defines names.
    EXPECT_EQ(defined.size(), var ? var->special_names : 0);
  }

  // Copies the text because fmt_section takes a writable string. Pass 1 is the default; tests give
  // 2 to see what is reported again in later passes.
  int32_t section(const char* text_, int pass = 1) {
    std::string copy = text_;
    int bits = 16;
    return fmt->fmt_section(copy.data(), pass, &bits);
  }
  // The byte count travels in the low bits of the type word, next to OUT_RAWDATA. Raw data must
  // come with NO_SEG as its target, otherwise the writer panics.
  void raw(int32_t segto, bytes b) {
    fmt->fmt_output(segto, b.data(), OUT_RAWDATA | static_cast<uint32_t>(b.size()), NO_SEG,
                    NO_SEG);
  }
  // An 8-byte field comes with a 64-bit value, every other with 32 bits.
  void addr(int32_t segto, int64_t value, uint32_t width, int32_t target,
            int32_t wrt = NO_SEG) {
    // The writer reads as many bytes as the width implies, so narrow fields get a pointer to a
    // 32-bit copy and 8-byte fields one to the full value.
    int32_t low = static_cast<int32_t>(value);
    const void* data = width == 8 ? static_cast<const void*>(&value) : &low;
    fmt->fmt_output(segto, data, OUT_ADDR | width, target, wrt);
  }
  // The segment fmt_init gave a special WRT name.
  static int32_t special(const char* name) {
    for (const defined_name& d : defined)
      if (d.name == name) return d.segment;
    ADD_FAILURE() << name << " was not defined";
    return NO_SEG;
  }
  // to_end is the distance from the start of the field to the end of the instruction, not the
  // field's width. A call gives 4; a 4-byte field followed by a 4-byte immediate gives 8.
  void rel(int32_t segto, uint32_t kind, int32_t value, uint32_t to_end, int32_t target) {
    fmt->fmt_output(segto, &value, kind | to_end, target, NO_SEG);
  }
  void resv(int32_t segto, uint32_t n) {
    fmt->fmt_output(segto, nullptr, OUT_RESV | n, NO_SEG, NO_SEG);
  }
  // is_global is 0 for a local symbol, 1 for a global or external one and 2 for a COMMON, whose
  // size is passed as the offset. The value 3 marks a declaration seen again.
  void symbol(const char* name, int32_t segment, int32_t offset, int is_global,
              const char* special = nullptr) {
    fmt->fmt_symbol(name, segment, offset, is_global, special);
  }
  // A fresh segment that belongs to no section is what makes the symbol undefined in the object.
  // The number returned is then used as the target of references.
  int32_t external(const char* name) {
    int32_t seg = seg_alloc();
    symbol(name, seg, 0, 1);
    return seg;
  }

  // Reads the file back by name, so it relies on fmt_finish having written everything out. Nothing
  // may be sent to the writer after this until the next open().
  bytes finish() {
    fmt->fmt_finish(0);
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A reader error is recorded but does not stop the test, so callers check section and symbol
  // counts before they index.
  coff_reader finish_read() {
    coff_reader r(finish());
    EXPECT_EQ(r.error, "");
    return r;
  }

  // Index of the first announced symbol: .file + aux, two per section,
  // .absolut.
  static uint32_t first_symbol(const coff_reader& r) { return 3 + 2 * r.nsections; }

  // Stays null until open() runs, and TearDown relies on that.
  const variant* var = nullptr;
  out_format* fmt = nullptr;
  std::string path;
  char out_name[FILE_NAME_MAX];
  // The default section's segment as open() got it. Giving .text by name later must return the
  // same number.
  int32_t text = 0;
};

// Signed, because relative fields are often negative: FA FF FF FF reads as -6.
static int32_t le32(const bytes& b, size_t at) {
  return static_cast<int32_t>(coff_reader::u32(b, at));
}

// ---------------------------------------------------------------------------
// Whole files

TEST_F(CoffWriter, EmptySourceGivesHeaderFileSymbolAbsolutAndEmptyStrings) {
  // Every variant goes through the same steps in one test, with SCOPED_TRACE naming the one that
  // failed.
  for (const variant* v : {&COFF, &WIN32, &WIN64}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    // 78 bytes: a 20-byte header, three 18-byte records and the 4-byte string table length. The
    // default section was selected by open() but got no contents, so it must not show up. In .file
    // the bytes FE FF are section -2 and 103 is the storage class.
    bytes expected = {
        static_cast<unsigned char>(v->machine), static_cast<unsigned char>(v->machine >> 8),
        0x00, 0x00,                                      // no sections
        0x78, 0x56, 0x34, 0x12,                          // time stamp
        0x14, 0x00, 0x00, 0x00,                          // symbols at 20
        0x03, 0x00, 0x00, 0x00,                          // three records
        0x00, 0x00,                                      // no optional header
        static_cast<unsigned char>(v->win32 ? 0x00 : 0x04),
        static_cast<unsigned char>(v->win32 ? 0x00 : 0x01),
        '.', 'f', 'i', 'l', 'e', 0, 0, 0,                // .file
        0, 0, 0, 0, 0xFE, 0xFF, 0, 0, 103, 1,
        'i', 'n', 'p', 'u', 't', '.', 'a', 's', 'm', 0, 0, 0, 0, 0, 0, 0, 0, 0,
        '.', 'a', 'b', 's', 'o', 'l', 'u', 't',          // .absolut
        0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 3, 0,
        0x04, 0x00, 0x00, 0x00,                          // string table length
    };
    EXPECT_EQ(finish(), expected);
    EXPECT_EQ(reports, std::vector<std::string>{});
  }
}

// One section with a call to an external symbol, worked out by hand.
TEST_F(CoffWriter, ExternalCallObjectByteForByte) {
  for (const variant* v : {&COFF, &WIN32, &WIN64}) {
    SCOPED_TRACE(v->keyword);
    open(*v, "a.asm");
    // Announced before .text exists, yet numbered after the section symbols: .file takes 0 and 1,
    // .text 2 and 3, .absolut 4, so ext is 5.
    int32_t ext = external("ext");
    // Two bytes before the field put it at offset 2, which makes the relocation address and the
    // plain COFF adjustment distinguishable from zero.
    raw(text, {0x90, 0xE8});
    rel(text, OUT_REL4ADR, 0, 4, ext);
    // coff: 0 - (4 + 2) = -6; win32, win64: 0 - 4 + 4 = 0
    unsigned char f = v->win32 ? 0x00 : 0xFA, g = v->win32 ? 0x00 : 0xFF;
    // The flag word split into its four little-endian bytes for the section header.
    unsigned char c0 = static_cast<unsigned char>(v->code), c1 = static_cast<unsigned char>(v->code >> 8),
                  c2 = static_cast<unsigned char>(v->code >> 16), c3 = static_cast<unsigned char>(v->code >> 24);
    // Offsets follow from the sizes: the header and one section header take 20 + 40 = 60 bytes,
    // six bytes of code end at 66, and one 10-byte relocation ends at 76, or 0x4C, where the
    // symbols start.
    bytes expected = {
        static_cast<unsigned char>(v->machine), static_cast<unsigned char>(v->machine >> 8),
        0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 0x4C, 0x00, 0x00, 0x00,
        0x06, 0x00, 0x00, 0x00,  // .file 2, .text 2, .absolut, ext
        0x00, 0x00, static_cast<unsigned char>(v->win32 ? 0 : 4), static_cast<unsigned char>(v->win32 ? 0 : 1),
        '.', 't', 'e', 'x', 't', 0, 0, 0,
        0, 0, 0, 0,  // no earlier sections
        0, 0, 0, 0,
        6, 0, 0, 0,     // size
        60, 0, 0, 0,    // data
        66, 0, 0, 0,    // relocations
        0, 0, 0, 0,
        1, 0, 0, 0,
        c0, c1, c2, c3,
        0x90, 0xE8, f, g, g, g,
        2, 0, 0, 0, 5, 0, 0, 0, static_cast<unsigned char>(v->rel32), 0,  // at 2, ext, relative
        '.', 'f', 'i', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0, 0, 103, 1,
        'a', '.', 'a', 's', 'm', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        '.', 't', 'e', 'x', 't', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1,
        6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        '.', 'a', 'b', 's', 'o', 'l', 'u', 't', 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 3, 0,
        'e', 'x', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0,
        4, 0, 0, 0,
    };
    EXPECT_EQ(finish(), expected);
  }
}

// ---------------------------------------------------------------------------
// Sections

TEST_F(CoffWriter, DefaultSectionAppearsOnFirstOutputWithTheReservedSegment) {
  for (const variant* v : {&COFF, &WIN32, &WIN64}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    // Naming .data first shows that the order in the file is the order in which sections come into
    // being, not the order of the segment numbers: .text was reserved earlier but appears second.
    int32_t data = section(".data");
    raw(data, {1});
    raw(text, {2, 3});
    // The section made by the first output and the one found by name must be the same, or code
    // would be split between two sections.
    EXPECT_EQ(section(".text"), text);
    coff_reader r = finish_read();
    ASSERT_EQ(r.nsections, 2);
    EXPECT_EQ(r.sections[0].name, ".data");
    EXPECT_EQ(r.sections[1].name, ".text");
    EXPECT_EQ(r.sections[1].flags, v->code);
    EXPECT_EQ(r.sections[1].data, (bytes{2, 3}));
  }
}

TEST_F(CoffWriter, LabelInTheDefaultSectionBeforeAnyOutputBelongsToText) {
  // Labels are announced in a pass that writes nothing: the label must not
  // turn into an undefined external, nor a reference to it into a
  // relocation against a symbol that does not exist.
  for (const variant* v : {&COFF, &WIN32, &WIN64}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    // The label alone must bring .text into being, ahead of .data, which is why .text is the first
    // section below.
    symbol("start", text, 0, 1);
    int32_t data = section(".data");
    // At this point .text has a label but no bytes. The reference must still resolve to its
    // section symbol.
    addr(data, 0, 4, text);
    raw(text, {0xC3});
    coff_reader r = finish_read();
    ASSERT_EQ(r.nsections, 2);
    EXPECT_EQ(r.sections[0].name, ".text");
    const coff_reader_symbol* start = r.symbol_named("start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->section, 1);
    EXPECT_EQ(start->storage_class, 2);
    ASSERT_EQ(r.sections[1].relocs.size(), 1u);
    EXPECT_EQ(r.sections[1].relocs[0].symbol, 2u);  // .text's section symbol
  }
}

TEST_F(CoffWriter, SectionFlagsFromNamesAndWords) {
  struct flag_case {
    const char* text;
    uint32_t coff, win32;
  };
  // An unknown name or none of the known words gives code flags. Known words are matched without
  // regard to case, later ones override earlier ones, and unknown words are skipped without a
  // report.
  const flag_case cases[] = {
      {".mydata", 0x20, 0x60500020},
      {".data", 0x40, 0xC0300040},
      {".bss", 0x80, 0xC0300080},
      {".DATA", 0x20, 0x60500020},  // names are exact
      {".a data", 0x40, 0xC0300040},
      {".b\tBSS", 0x80, 0xC0300080},
      {".c code", 0x20, 0x60500020},
      {".d TeXt", 0x20, 0x60500020},
      {".e data code", 0x20, 0x60500020},  // the last word wins
      {".f bss data", 0x40, 0xC0300040},
      {".g whatever data nonsense", 0x40, 0xC0300040},
  };
  for (const variant* v : {&COFF, &WIN32, &WIN64}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    for (const flag_case& c : cases) section(c.text);
    coff_reader r = finish_read();
    ASSERT_EQ(r.nsections, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].text);
      EXPECT_EQ(r.sections[i].flags, v->win32 ? cases[i].win32 : cases[i].coff);
    }
    EXPECT_EQ(reports, std::vector<std::string>{});

    // A word beats the name.
    open(*v);
    // Each line contradicts the default of its own name, so a writer that looked at the name after
    // the words would fail on all three.
    section(".data code");
    section(".bss data");
    section(".text bss");
    r = finish_read();
    ASSERT_EQ(r.nsections, 3);
    EXPECT_EQ(r.sections[0].flags, v->code);
    EXPECT_EQ(r.sections[1].flags, v->data);
    EXPECT_EQ(r.sections[2].flags, v->bss);
    EXPECT_EQ(r.sections[2].pos, 0u);
  }
}

TEST_F(CoffWriter, MicrosoftAlignmentAndInfoSections) {
  struct align_case {
    const char* text;
    uint32_t flags;
  };
  // The alignment sits in bits 20 to 23 as the base-2 logarithm plus one: 16 is 2 to the 4th and
  // gives 5, so 0x00500000; 1 gives 1 and 64 gives 7. It replaces the default alignment of the
  // kind, and its place before or after the kind word makes no difference. Info sections fall back
  // to an alignment of 1.
  const align_case cases[] = {
      {".x data align=16", 0xC0500040},
      {".y align=1", 0x60100020},
      {".z ALIGN=64 code", 0x60700020},
      {".w align=4 bss", 0xC0300080},
      {".v bss align=32", 0xC0600080},
      {".u info", 0x00100A00},
      {".t align=2 info", 0x00200A00},
  };
  for (const variant* v : {&WIN32, &WIN64}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    for (const align_case& c : cases) section(c.text);
    coff_reader r = finish_read();
    ASSERT_EQ(r.nsections, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].text);
      EXPECT_EQ(r.sections[i].flags, cases[i].flags);
    }
    // An aligned BSS section is still one: no contents in the file.
    EXPECT_EQ(r.sections[3].pos, 0u);
    EXPECT_EQ(r.sections[4].pos, 0u);
    EXPECT_EQ(reports, std::vector<std::string>{});
  }
}

TEST_F(CoffWriter, BadAlignmentsAreReportedAndIgnored) {
  open(WIN32);
  // Each entry fails at a particular check: no digits, an empty value, trailing letters, a number
  // that is not a power of two, and 128, which is one but exceeds the limit. Zero and a number too
  // long to hold both count as not a power of two.
  const char* const texts[] = {".a data align=abc", ".b data align=",  ".c data align=12",
                               ".d data align=0",   ".e data align=128", ".f data align=16x",
                               ".g data align=99999999999999999999999"};
  for (const char* t : texts) section(t);
  EXPECT_EQ(reports, (std::vector<std::string>{
                          "error: argument to `align' is not numeric",
                          "error: argument to `align' is not numeric",
                          "error: argument to `align' is not a power of two",
                          "error: argument to `align' is not a power of two",
                          "error: Win32 cannot align sections to better than 64-byte boundaries",
                          "error: argument to `align' is not numeric",
                          "error: argument to `align' is not a power of two",
                      }));
  coff_reader r = finish_read();
  // All of them keep the default data alignment, 4 bytes: a rejected value must not leave the
  // alignment bits cleared or half set.
  for (const auto& s : r.sections) EXPECT_EQ(s.flags, 0xC0300040u) << s.name;
}

TEST_F(CoffWriter, StandardCoffRefusesAlignmentAndInfo) {
  open(COFF);
  section(".a data align=16");
  // The word is refused, but the section still ends up with data flags, 0x40, and not with the
  // code flags an unknown word would leave.
  section(".b info");
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "error: standard COFF does not support section alignment specification",
                "error: standard COFF does not support informational sections",
            }));
  coff_reader r = finish_read();
  ASSERT_EQ(r.nsections, 2);
  EXPECT_EQ(r.sections[0].flags, 0x40u);
  EXPECT_EQ(r.sections[1].flags, 0x40u);
}

TEST_F(CoffWriter, LongSectionNamesAreCutEveryTimeTheyAreGiven) {
  open(COFF);
  int32_t first = section(".verylongname");
  // Cut to eight characters this is .verylon again, so it yields the first section and not a new
  // one. Pass 2 shows that the truncation warning, unlike the one for changed attributes, is
  // repeated in later passes.
  int32_t again = section(".verylongname2", 2);
  // Exactly eight characters, the longest name that passes without a warning.
  int32_t eight = section(".exactly");
  EXPECT_EQ(first, again);
  EXPECT_NE(first, eight);
  raw(first, {1});
  EXPECT_EQ(reports, (std::vector<std::string>{
                          "warning: COFF section names limited to 8 characters: truncating",
                          "warning: COFF section names limited to 8 characters: truncating",
                      }));
  // The raw bytes are kept as well, because the reader hides whether a full name field has a
  // terminator.
  bytes file = finish();
  coff_reader r(file);
  ASSERT_EQ(r.nsections, 2);
  EXPECT_EQ(r.sections[0].name, ".verylon");
  EXPECT_EQ(r.sections[1].name, ".exactly");
  // Eight characters fill the field without a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[20]), 8), ".verylon");
  EXPECT_EQ(file[28], 0);  // the next field, paddr 0
}

TEST_F(CoffWriter, RedeclaredSectionKeepsItsFlags) {
  open(WIN32);
  int32_t s = section(".s data");
  EXPECT_EQ(section(".s bss"), s);
  EXPECT_EQ(section(".s code", 2), s);  // later passes stay quiet
  // An alignment on its own draws no warning, but it is ignored too: the flags below still hold
  // the 4-byte default.
  EXPECT_EQ(section(".s align=64"), s);
  EXPECT_EQ(section(".s"), s);
  // One warning for four redeclarations: only the one in pass 1 that names a different kind is
  // reported.
  EXPECT_EQ(reports, std::vector<std::string>{
                          "warning: section attributes ignored on redeclaration of section `.s'"});
  coff_reader r = finish_read();
  ASSERT_EQ(r.nsections, 1);
  EXPECT_EQ(r.sections[0].flags, 0xC0300040u);
}

TEST_F(CoffWriter, LayoutOfSeveralSections) {
  open(COFF);
  int32_t data = section(".data");
  int32_t bss = section(".bss");
  int32_t extra = section(".extra");
  // Sections are numbered in the file as .data, .bss, .extra, .text, with .text last because
  // nothing used it until here.
  EXPECT_EQ(section(".text"), text);
  EXPECT_NE(data, text);
  EXPECT_NE(bss, data);
  EXPECT_NE(extra, bss);
  raw(data, {1, 2, 3});
  addr(data, 0, 4, extra);
  resv(bss, 100);
  raw(extra, {9});
  raw(text, {0xC3});
  coff_reader r = finish_read();
  ASSERT_EQ(r.nsections, 4);
  const auto& s = r.sections;
  // paddr: sum of all earlier lengths, BSS included; vaddr always 0.
  EXPECT_EQ(s[0].paddr, 0u);
  // Lengths are 7 (three bytes and a 4-byte address), 100, 1 and 1, so the running sums are 0, 7,
  // 107 and 108.
  EXPECT_EQ(s[1].paddr, 7u);
  EXPECT_EQ(s[2].paddr, 107u);
  EXPECT_EQ(s[3].paddr, 108u);
  for (const auto& x : s) EXPECT_EQ(x.vaddr, 0u);
  // Header plus four section headers. Each section's data is followed directly by its own
  // relocations: .data occupies 180 to 186, its one relocation 187 to 196, and .extra starts at
  // 197.
  EXPECT_EQ(s[0].pos, 20u + 160u);
  EXPECT_EQ(s[0].relpos, 187u);
  EXPECT_EQ(s[0].nreloc, 1);
  EXPECT_EQ(s[1].size, 100u);
  // BSS adds to the later physical addresses but takes no room in the file, so .extra follows the
  // relocations of .data.
  EXPECT_EQ(s[1].pos, 0u);
  EXPECT_EQ(s[1].relpos, 0u);
  EXPECT_EQ(s[2].pos, 197u);
  EXPECT_EQ(s[3].pos, 198u);
  EXPECT_EQ(r.symptr, 199u);
  EXPECT_EQ(s[0].data, (bytes{1, 2, 3, 0, 0, 0, 0}));
  ASSERT_EQ(s[0].relocs.size(), 1u);
  EXPECT_EQ(s[0].relocs[0].address, 3u);
  EXPECT_EQ(s[0].relocs[0].symbol, 6u);  // .extra is the third section
  EXPECT_EQ(s[0].relocs[0].type, 6);
  // Section symbols with their auxiliary records.
  for (int i = 0; i < 4; ++i) {
    // Section symbols start after .file and its auxiliary record and take two records each, so
    // section i is at 2 + 2 * i and .absolut at 10.
    const coff_reader_symbol* sym = r.symbol_at(2 + 2 * i);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->name, s[i].name);
    EXPECT_EQ(sym->section, i + 1);
    EXPECT_EQ(sym->storage_class, 3);
    // The auxiliary record repeats the section's length and then its relocation count; both must
    // agree with the section header.
    EXPECT_EQ(le32(sym->aux, 0), static_cast<int32_t>(s[i].size));
    EXPECT_EQ(coff_reader::u16(sym->aux, 4), s[i].nreloc);
  }
  const coff_reader_symbol* absolut = r.symbol_at(10);
  ASSERT_NE(absolut, nullptr);
  EXPECT_EQ(absolut->name, ".absolut");
  EXPECT_EQ(absolut->section, -1);
  EXPECT_EQ(r.nsyms, 11u);
}

// ---------------------------------------------------------------------------
// Symbols

TEST_F(CoffWriter, SymbolNamesInlineUpToEightCharactersThenInTheStringTable) {
  open(COFF);
  raw(text, {0, 0, 0, 0});
  symbol("eight_ch", text, 1, 0);
  symbol("nine_char", text, 2, 1);
  symbol("another_long_one", text, 3, 0);
  // Uses finish() because the checks below look at the name fields themselves, which the reader
  // turns into plain strings.
  bytes file = finish();
  coff_reader r(file);
  ASSERT_EQ(r.error, "");
  uint32_t first = first_symbol(r);
  size_t at = r.symptr + 18 * first;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[at]), 8), "eight_ch");
  // The second record starts 18 bytes on. Its first four bytes are zero, the mark for a long name,
  // and the next four hold the offset.
  EXPECT_EQ(le32(file, at + 18), 0);
  EXPECT_EQ(le32(file, at + 22), 4);  // first long name right after the length
  // nine_char takes 9 bytes and a terminator from offset 4, so the next name starts at 14. With 17
  // bytes for that one the table is 31 long; eight_ch adds nothing.
  EXPECT_EQ(le32(file, at + 40), 14);
  EXPECT_EQ(r.string_length, 4u + 10u + 17u);
  EXPECT_EQ(r.symbol_at(first + 1)->name, "nine_char");
  EXPECT_EQ(r.symbol_at(first + 2)->name, "another_long_one");
}

TEST_F(CoffWriter, SymbolKinds) {
  for (const variant* v : {&COFF, &WIN32, &WIN64}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    int32_t data = section(".data");
    raw(data, bytes(8));
    symbol("local", data, 4, 0);
    symbol("global", data, 6, 1);
    // NO_SEG means an absolute value, which goes to section -1.
    symbol("abs", NO_SEG, 0x1234, 0);
    int32_t ext = seg_alloc();
    symbol("ext", ext, 0, 1);
    // The size 16 becomes the symbol's value while the section stays 0. A non-zero value is thus
    // all that tells a COMMON from an external in the object.
    symbol("comm", seg_alloc(), 16, 2);
    // A segment with ABS_FRAME_BIT is an absolute frame. The symbol becomes absolute and keeps
    // only the offset; the frame number 0x1000 is not stored.
    symbol("frame", 0x1000 | ABS_FRAME_BIT, 0x20, 0);
    // Names starting with ..@ are ordinary symbols, unlike others that start with two dots, which
    // the writer rejects as unknown special names.
    symbol("..@ok", data, 1, 0);
    coff_reader r = finish_read();
    struct want {
      const char* name;
      uint32_t value;
      int16_t section;
      uint8_t storage_class;
    };
    const want wants[] = {
        {"local", 4, 1, 3},  {"global", 6, 1, 2}, {"abs", 0x1234, -1, 3}, {"ext", 0, 0, 2},
        {"comm", 16, 0, 2},  {"frame", 0x20, -1, 3}, {"..@ok", 1, 1, 3},
    };
    // The exact count shows that no symbol was dropped or written twice. It is asserted because
    // the loop below indexes by position.
    ASSERT_EQ(r.nsyms, first_symbol(r) + std::size(wants));
    for (size_t i = 0; i < std::size(wants); ++i) {
      const coff_reader_symbol* s = r.symbol_at(first_symbol(r) + static_cast<uint32_t>(i));
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->name, wants[i].name);
      EXPECT_EQ(s->value, wants[i].value) << wants[i].name;
      EXPECT_EQ(s->section, wants[i].section) << wants[i].name;
      EXPECT_EQ(s->storage_class, wants[i].storage_class) << wants[i].name;
      EXPECT_EQ(s->naux, 0) << wants[i].name;
      EXPECT_EQ(s->type, 0) << wants[i].name;
    }
    EXPECT_EQ(reports, std::vector<std::string>{});
  }
}

TEST_F(CoffWriter, SpecialTextAndSpecialNames) {
  open(COFF);
  raw(text, {0});
  symbol("withspec", text, 0, 1, "function");
  symbol("..start", text, 0, 0);
  // With is_global 3 the special text is still reported, but no symbol may be added.
  symbol("again", 0, 0, 3, "data");  // a declaration seen again
  EXPECT_EQ(reports, (std::vector<std::string>{
                          "error: binary format does not support any special symbol types",
                          "error: unrecognised special symbol `..start'",
                          "error: binary format does not support any special symbol types",
                      }));
  coff_reader r = finish_read();
  // Of the three only withspec is written. Its unsupported special text costs an error, not the
  // symbol.
  ASSERT_EQ(r.nsyms, first_symbol(r) + 1);
  EXPECT_EQ(r.symbol_at(first_symbol(r))->name, "withspec");
  EXPECT_EQ(r.symbol_at(first_symbol(r))->storage_class, 2);
}

TEST_F(CoffWriter, FileRecordHoldsAtMostEighteenCharacters) {
  struct name_case {
    const char* input;
    std::string aux;
  };
  // The record is a fixed 18 bytes. Shorter names are filled up with zeros, a name of exactly 18
  // has no terminator, and longer ones lose their tail.
  const name_case cases[] = {
      {"abcdefghijklmn.asm", "abcdefghijklmn.asm"},        // 18: unterminated
      {"abcdefghijklmnop.asm", "abcdefghijklmnop.a"},      // cut
      {"x.asm", std::string("x.asm") + std::string(13, '\0')},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.input);
    open(WIN32, c.input);
    coff_reader r = finish_read();
    const coff_reader_symbol* file = r.symbol_at(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, ".file");
    EXPECT_EQ(file->section, -2);
    EXPECT_EQ(file->storage_class, 103);
    // Compares all 18 bytes, so that the zero padding is checked as well as the name.
    EXPECT_EQ(std::string(file->aux.begin(), file->aux.end()), c.aux);
    EXPECT_EQ(r.symbol_at(2)->name, ".absolut");  // the aux record was 18 bytes
  }
}

TEST_F(CoffWriter, FileRecordTakesTheDriversInputNameWhenNoOutputNameWasAsked) {
  // With -o the driver skips fmt_output_name.
  std::strcpy(input_name, "given-o.asm");
  for (const variant* v : {&COFF, &WIN32}) {
    SCOPED_TRACE(v->keyword);
    open(*v, "named.asm");
    // The temporary reader lives until the end of the full expression, so the pointer into its
    // auxiliary bytes is still good while the string is built.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(finish_read().symbol_at(0)->aux.data())),
              "named.asm");
    reports.clear();
    seg_reset();
    // A second object without open(), since open() always calls fmt_output_name. The name from the
    // first object must not carry over. Win64 is left out of the loop: another fmt_init would
    // record its names twice and upset the count in TearDown.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fmt->fmt_init(f, record_report, recording_define, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(finish_read().symbol_at(0)->aux.data())),
              "given-o.asm");
  }
  // Tests run in one process share this global, so it is cleared again.
  input_name[0] = '\0';
}

TEST_F(CoffWriter, OutputNamesAndTimeStamp) {
  for (const variant* v : {&COFF, &WIN32, &WIN64}) {
    // Starts empty, as it is when no output name was given; the writer then derives one from the
    // input name by replacing the extension.
    char name[FILE_NAME_MAX] = "";
    fmt = v->format();
    fmt->fmt_output_name("dir/prog.asm", name, record_report);
    EXPECT_STREQ(name, v->win32 ? "dir/prog.obj" : "dir/prog.o");
  }
  open(COFF);
  EXPECT_EQ(finish_read().time, 0x12345678u);

  // Unset, or a value the 32-bit field cannot carry: the time of writing.
  for (const char* epoch : {static_cast<const char*>(nullptr), "", "12x", "4294967296"}) {
    SCOPED_TRACE(epoch ? epoch : "unset");
    open(COFF);
    // open() sets the variable itself, so the change has to come after it. That it still takes
    // effect shows that the writer reads the variable when it finishes the file.
    if (epoch)
      setenv("SOURCE_DATE_EPOCH", epoch, 1);
    else
      unsetenv("SOURCE_DATE_EPOCH");
    // The clock may tick during the write, so the stamp is bracketed by two readings and not
    // compared with one.
    uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    coff_reader r = finish_read();
    uint32_t after = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, after);
  }
  open(WIN32);
  // The largest value the field can hold is still taken as given; one more, 4294967296, falls back
  // to the clock above.
  setenv("SOURCE_DATE_EPOCH", "4294967295", 1);
  EXPECT_EQ(finish_read().time, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------
// Output calls and relocations

TEST_F(CoffWriter, AbsoluteAddressesAgainstSectionsExternalsAndCommons) {
  for (const variant* v : {&COFF, &WIN32}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    int32_t data = section(".data");
    // One byte makes .data the first section, so its section symbol is 2. The externals follow at
    // 7 and 8.
    raw(data, {0xAA});
    int32_t ext = external("ext");
    int32_t comm = seg_alloc();
    symbol("comm", comm, 16, 2);
    // An opcode byte shifts the three fields to 1, 5 and 9, so a relocation address that was left
    // at zero would be noticed.
    raw(text, {0xA1});
    addr(text, 0x11, 4, data);  // mov eax, [data_label]
    addr(text, 8, 4, ext);
    addr(text, 4, 4, comm);
    // A plain number needs no relocation, so widths that are refused for real targets are accepted
    // here, and the relocation count stays at three.
    addr(text, 0x1234, 2, NO_SEG);
    addr(text, 0x56, 1, NO_SEG);
    coff_reader r = finish_read();
    const auto& t = r.sections[1];
    ASSERT_EQ(t.name, ".text");
    // A COMMON's field holds its size plus the offset in "coff" (the DJGPP
    // linker takes the symbol's value away), only the offset in "win32".
    int32_t common_field = v->win32 ? 4 : 20;
    EXPECT_EQ(t.data.size(), 1u + 12u + 3u);
    EXPECT_EQ(le32(t.data, 1), 0x11);
    EXPECT_EQ(le32(t.data, 5), 8);
    EXPECT_EQ(le32(t.data, 9), common_field);
    EXPECT_EQ((bytes(t.data.begin() + 13, t.data.end())), (bytes{0x34, 0x12, 0x56}));
    uint32_t first = first_symbol(r);
    ASSERT_EQ(t.relocs.size(), 3u);
    EXPECT_EQ(t.relocs[0].address, 1u);
    EXPECT_EQ(t.relocs[0].symbol, 2u);  // .data, the first section
    EXPECT_EQ(t.relocs[1].address, 5u);
    EXPECT_EQ(t.relocs[1].symbol, first);
    EXPECT_EQ(t.relocs[2].address, 9u);
    EXPECT_EQ(t.relocs[2].symbol, first + 1);
    for (const auto& x : t.relocs) EXPECT_EQ(x.type, 6);
    EXPECT_EQ(r.symbol_at(first)->name, "ext");
    EXPECT_EQ(r.symbol_at(first + 1)->name, "comm");
    EXPECT_EQ(reports, std::vector<std::string>{});
  }
}

TEST_F(CoffWriter, RelativeFieldsOfBothVariants) {
  for (const variant* v : {&COFF, &WIN32}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    int32_t ext = external("ext");
    int32_t comm = seg_alloc();
    symbol("comm", comm, 16, 2);
    int32_t other = section(".other");
    // Six bytes ahead of .text give it a physical address of 6 in plain COFF, while the Microsoft
    // variants must write 0.
    raw(other, {0, 0, 0, 0, 0, 0x90});
    raw(text, {0xE8});
    rel(text, OUT_REL4ADR, 0, 4, ext);  // call ext at 0
    raw(text, {0xE8});
    rel(text, OUT_REL4ADR, 5, 4, other);  // call other+5 at 5
    raw(text, {0x0F, 0x84});
    rel(text, OUT_REL4ADR, 0, 4, comm);  // jz comm at 10
    raw(text, {0xC7, 0x05});
    // The distance 8 covers the field and the immediate that follows it. The field is at 18, so
    // the instruction ends at 26: plain COFF stores 0 - 26, Win32 stores 0 + 4 - 8 = -4.
    rel(text, OUT_REL4ADR, 0, 8, ext);  // field followed by a 4-byte immediate
    raw(text, {1, 0, 0, 0});
    coff_reader r = finish_read();
    const auto& t = r.sections[1];
    ASSERT_EQ(t.name, ".text");
    ASSERT_EQ(t.data.size(), 26u);
    // Win32 readers take a non-zero physical address as a size.
    EXPECT_EQ(t.paddr, v->win32 ? 0u : 6u);
    if (v->win32) {
      // target + 4 - distance to the end of the instruction
      EXPECT_EQ(le32(t.data, 1), 0);
      EXPECT_EQ(le32(t.data, 6), 5);
      EXPECT_EQ(le32(t.data, 12), 0);
      EXPECT_EQ(le32(t.data, 18), -4);
    } else {
      // target - offset of the end of the instruction (+ COMMON size)
      EXPECT_EQ(le32(t.data, 1), -5);
      EXPECT_EQ(le32(t.data, 6), 5 - 10);
      // The COMMON's size 16 is added and the instruction end, 12 + 4, is taken away, which
      // happens to give 0.
      EXPECT_EQ(le32(t.data, 12), 16 - 16);
      EXPECT_EQ(le32(t.data, 18), -26);
    }
    uint32_t first = first_symbol(r);
    ASSERT_EQ(t.relocs.size(), 4u);
    // Both variants produce the same entries, with only the stored fields differing. Symbol 2 is
    // .other, the first section.
    const coff_reader_reloc want[] = {{1, first, 20}, {6, 2, 20}, {12, first + 1, 20},
                                      {18, first, 20}};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(t.relocs[i].address, want[i].address) << i;
      EXPECT_EQ(t.relocs[i].symbol, want[i].symbol) << i;
      EXPECT_EQ(t.relocs[i].type, want[i].type) << i;
    }
  }
}

TEST_F(CoffWriter, RelativeReferenceToAnAbsoluteAddress) {
  for (const variant* v : {&COFF, &WIN32, &WIN64}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    raw(text, {0x90, 0xE8});
    rel(text, OUT_REL4ADR, 0x1000, 4, NO_SEG);
    coff_reader r = finish_read();
    if (v->win32) {
      // The field is dropped completely: the section stays two bytes long and has no relocation.
      EXPECT_EQ(reports, std::vector<std::string>{
                              "error: Win32 COFF does not correctly support relative references "
                              "to absolute addresses"});
      EXPECT_EQ(r.sections[0].data, (bytes{0x90, 0xE8}));
      EXPECT_EQ(r.sections[0].relocs.size(), 0u);
    } else {
      EXPECT_EQ(reports, std::vector<std::string>{});
      // The field starts at 2 and the instruction ends at 6, so 0x1000 - 6 is stored, with a
      // relocation against .absolut so that the linker can adjust for the section's final address.
      EXPECT_EQ(le32(r.sections[0].data, 2), 0x1000 - 6);
      ASSERT_EQ(r.sections[0].relocs.size(), 1u);
      EXPECT_EQ(r.sections[0].relocs[0].symbol, 4u);  // .absolut
      EXPECT_EQ(r.sections[0].relocs[0].type, 20);
    }
  }
}

TEST_F(CoffWriter, RefusedReferences) {
  for (const variant* v : {&COFF, &WIN32}) {
    SCOPED_TRACE(v->keyword);
    open(*v);
    int32_t data = section(".data");
    int32_t ext = external("ext");
    // A dropped reference writes nothing, not even padding, so later offsets do not count it.
    // Three of the seven calls are dropped; the other four store 4 bytes each, which makes 16.
    addr(text, 7, 2, data);          // 16-bit relocation: dropped
    addr(text, 7, 1, ext);           // 8-bit relocation: dropped
    // An odd segment number, one above a section's or an external's, stands for that segment's
    // base and not for an address in it.
    addr(text, 3, 4, data + 1);      // segment base: stored unrelocated
    rel(text, OUT_REL2ADR, 0, 2, ext);  // dropped
    rel(text, OUT_REL4ADR, 9, 4, ext + 1);  // segment base: no relocation
    addr(text, 5, 4, 0x1000 | ABS_FRAME_BIT);  // an absolute frame
    addr(text, 6, 4, data, ext);     // WRT ignored
    EXPECT_EQ(reports, (std::vector<std::string>{
                            "error: COFF format does not support non-32-bit relocations",
                            "error: COFF format does not support non-32-bit relocations",
                            "error: COFF format does not support segment base references",
                            "error: COFF format does not support 16-bit relocations",
                            "error: COFF format does not support segment base references",
                            "error: COFF format does not support segment base references",
                            "error: WRT not supported by COFF output formats",
                        }));
    coff_reader r = finish_read();
    const auto& t = r.sections[1];
    ASSERT_EQ(t.data.size(), 16u);
    EXPECT_EQ(le32(t.data, 0), 3);
    // This field is at offset 4 and ends at 8, so plain COFF still takes 8 away although no
    // relocation is made.
    EXPECT_EQ(le32(t.data, 4), v->win32 ? 9 : 9 - 8);
    EXPECT_EQ(le32(t.data, 8), 5);
    EXPECT_EQ(le32(t.data, 12), 6);
    ASSERT_EQ(t.relocs.size(), 1u);
    // Only the reference with the ignored WRT is relocated, like an ordinary address in .data.
    EXPECT_EQ(t.relocs[0].address, 12u);
    EXPECT_EQ(t.relocs[0].symbol, 2u);
  }
}

TEST_F(CoffWriter, AbsoluteSpaceBssAndReservations) {
  open(COFF);
  int32_t bss = section(".bss");
  int32_t data = section(".data");
  // Reserving absolute space is silent, while writing data to it is an error and leaves no trace
  // in the object.
  resv(NO_SEG, 16);
  raw(NO_SEG, {1});
  resv(bss, 8);
  raw(bss, {1, 2, 3});
  addr(bss, 0, 4, data);
  // The distances 3 and 9 here must not be mistaken for sizes: the BSS section grows by the field
  // widths, 2 and 4.
  rel(bss, OUT_REL2ADR, 0, 3, data);
  rel(bss, OUT_REL4ADR, 0, 9, data);
  raw(data, {0x55});
  resv(data, 3);
  EXPECT_EQ(reports, (std::vector<std::string>{
                          "error: attempt to assemble code in [ABSOLUTE] space",
                          "warning: attempt to initialise memory in BSS section `.bss': ignored",
                          "warning: attempt to initialise memory in BSS section `.bss': ignored",
                          "warning: attempt to initialise memory in BSS section `.bss': ignored",
                          "warning: attempt to initialise memory in BSS section `.bss': ignored",
                          "warning: uninitialised space declared in non-BSS section `.data': zeroing",
                      }));
  coff_reader r = finish_read();
  ASSERT_EQ(r.nsections, 2);
  // Ignored data still moves the location on, so labels after it stay right; only the contents and
  // the relocations are lost.
  EXPECT_EQ(r.sections[0].size, 8u + 3u + 4u + 2u + 4u);
  EXPECT_EQ(r.sections[0].pos, 0u);
  EXPECT_EQ(r.sections[0].nreloc, 0);
  EXPECT_EQ(r.sections[1].data, (bytes{0x55, 0, 0, 0}));
  // 20 + 2 * 40: the 21 bytes of BSS leave no gap in the file.
  EXPECT_EQ(r.sections[1].pos, 100u);
}

TEST_F(CoffWriter, InternalInconsistenciesArePanics) {
  struct panic_case {
    const variant& v;
    const char* message;
    // A plain function pointer, so the lambdas cannot capture anything and get the fixture as
    // their argument.
    void (*provoke)(CoffWriter&);
  };
  const panic_case cases[] = {
      {COFF, "panic: OUT_RAWDATA with other than NO_SEG",
       [](CoffWriter& t) {
         unsigned char b = 0;
         // Bypasses raw(), which passes NO_SEG as it should, to give raw data a target segment.
         t.fmt->fmt_output(t.text, &b, OUT_RAWDATA | 1, t.text, NO_SEG);
       }},
      {COFF, "panic: intra-segment OUT_REL4ADR",
       [](CoffWriter& t) { t.rel(t.text, OUT_REL4ADR, 0, 4, t.text); }},
      {WIN64, "panic: intra-segment OUT_REL4ADR",
       [](CoffWriter& t) { t.rel(t.text, OUT_REL4ADR, 0, 5, t.text); }},
      {COFF, "panic: strange segment conditions in COFF driver",
       [](CoffWriter& t) { t.raw(1000, {0}); }},
      {COFF, "panic: strange segment conditions in COFF driver",
       [](CoffWriter& t) { t.addr(t.text, 0, 4, 1000); }},
      {WIN64, "panic: strange segment conditions in COFF driver",
       [](CoffWriter& t) { t.addr(t.text, 0, 8, 1000); }},
  };
  for (const panic_case& c : cases) {
    SCOPED_TRACE(c.message);
    open(c.v);
    int status = 0;
    // The hook makes the panic unwind to here. If provoke returns normally, status stays 0 and the
    // check for 3 fails.
    try {
      c.provoke(*this);
    } catch (const vekt_exited& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 3);
    // Exactly one message: the panic must be the first thing reported, with no error or warning
    // ahead of it.
    EXPECT_EQ(reports, std::vector<std::string>{c.message});
  }
}

// The 16-bit relocation count: Win32 has an overflow form, COFF has none
// and refuses to write a corrupt count.
TEST_F(CoffWriter, MoreRelocationsThanTheCountFieldHolds) {
  open(WIN32);
  int32_t ext = external("ext");
  // 65536 is one more than the 16-bit field can count. Each reference is 4 bytes long, so
  // relocation i is at address 4 * i.
  for (int i = 0; i < 65536; ++i) addr(text, i, 4, ext);
  coff_reader r = finish_read();
  const auto& t = r.sections[0];
  EXPECT_EQ(t.nreloc, 0xFFFF);
  EXPECT_EQ(t.flags, 0x60500020u | 0x01000000u);
  // One entry more than was asked for, because the reader keeps the leading entry that holds the
  // total.
  ASSERT_EQ(t.relocs.size(), 65537u);
  EXPECT_EQ(t.relocs[0].address, 65537u);
  EXPECT_EQ(t.relocs[1].address, 0u);
  EXPECT_EQ(t.relocs[65536].address, 4u * 65535);
  // The extra entry takes ten bytes like the others, so the symbol table must start after 65537
  // entries and not after 65536.
  EXPECT_EQ(r.symptr, t.relpos + 10u * 65537);
  // The auxiliary record has the same 16-bit limit and is capped at the same value.
  EXPECT_EQ(coff_reader::u16(r.symbol_at(2)->aux, 4), 0xFFFFu);

  open(COFF);
  ext = external("ext");
  for (int i = 0; i < 65536; ++i) addr(text, i, 4, ext);
  int status = 0;
  // The limit is checked while the file is being finished, not at the reference that exceeds it.
  // This is a fatal error with status 1, where a panic ends with 3.
  try {
    fmt->fmt_finish(0);
  } catch (const vekt_exited& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(reports, std::vector<std::string>{
                          "fatal: COFF format cannot hold more than 65535 relocations in "
                          "section `.text'"});
}

TEST_F(CoffWriter, RegistryEntries) {
  out_format* coff = find_format("coff");
  out_format* win32 = find_format("win32");
  out_format* win64 = find_format("win64");
  // Lookup by keyword and the accessor must give the same object, so both routes share one
  // writer's state.
  ASSERT_EQ(coff, coff_output_format());
  ASSERT_EQ(win32, win32_output_format());
  ASSERT_EQ(win64, win64_output_format());
  EXPECT_STREQ(coff->long_name, "COFF (i386) object files (e.g. DJGPP for DOS)");
  EXPECT_STREQ(win32->long_name, "Microsoft Win32 (i386) object files");
  EXPECT_STREQ(win64->long_name, "Microsoft Win64 (x86-64) object files");
  for (out_format* f : {coff, win32, win64}) {
    ASSERT_NE(f->std_macros, nullptr);
    EXPECT_STREQ(f->std_macros[0], "%define __SECT__ [section .text]");
    EXPECT_STREQ(f->std_macros[1], "%macro __VEKT_CDecl__ 1");
    EXPECT_STREQ(f->std_macros[2], "%endmacro");
    EXPECT_EQ(f->std_macros[3], nullptr);
    EXPECT_STREQ(f->debug_formats[0]->keyword, "null");
    EXPECT_EQ(f->debug_formats[1], nullptr);
    // A writable array, because fmt_option takes a pointer to a modifiable string. None of the
    // three formats handles options or directives of its own, so both calls return 0.
    char option[] = "x";
    char* ref = option;
    EXPECT_EQ(f->fmt_option(INFO_SWITCH, &ref), 0);
    char name[] = "org", value[] = "0";
    EXPECT_EQ(f->fmt_directive(name, value, 1), 0);
    // Segment numbers pass through unchanged, even an odd one.
    EXPECT_EQ(f->fmt_base_segment(7), 7);
  }
}

// ---------------------------------------------------------------------------
// Win64: the AMD64 relocation types

inline constexpr uint16_t ADDR64 = 1, ADDR32 = 2, ADDR32NB = 3, REL32 = 4, SECTION = 10,
                          SECREL = 11;

struct reloc_want {
  uint32_t address, symbol;
  uint16_t type;
};

// ASSERT returns only from this helper, not from the test that called it. It guards the indexing
// below when the counts differ.
static void expect_relocs(const coff_reader_section& s, const std::vector<reloc_want>& want) {
  ASSERT_EQ(s.relocs.size(), want.size()) << s.name;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.relocs[i].address, want[i].address);
    EXPECT_EQ(s.relocs[i].symbol, want[i].symbol);
    EXPECT_EQ(s.relocs[i].type, want[i].type);
  }
}

TEST_F(CoffWriter, Win64SpecialNamesAreSegmentBasesAndNeverSymbols) {
  open(WIN64);
  ASSERT_EQ(defined.size(), 2u);
  EXPECT_EQ(defined[0].name, "..imagebase");
  EXPECT_EQ(defined[1].name, "..secrel");
  for (const defined_name& d : defined) {
    // Being odd marks the number as a segment base, which is how a name after WRT is told from an
    // ordinary symbol. It must not be the base of .text or the same for both names.
    EXPECT_EQ(d.segment & 1, 1) << d.name;  // the base of a segment of their own
    EXPECT_NE(d.segment - 1, text) << d.name;
  }
  EXPECT_NE(defined[0].segment, defined[1].segment);
  // The symbol table announces them back: they stay out of the object.
  raw(text, {0});
  // Feeds the names back as ordinary local symbols. They must cause neither a record nor an error,
  // whereas ..other is still rejected.
  for (const defined_name& d : defined) symbol(d.name.c_str(), d.segment, 0, 0);
  symbol("..other", text, 0, 0);
  symbol("kept", text, 0, 1);
  EXPECT_EQ(reports, std::vector<std::string>{"error: unrecognised special symbol `..other'"});
  coff_reader r = finish_read();
  ASSERT_EQ(r.nsyms, first_symbol(r) + 1);
  EXPECT_EQ(r.symbol_at(first_symbol(r))->name, "kept");

  // Win32 knows no such names.
  open(WIN32);
  // The same shape of call that Win64 accepts, with an odd segment, so the rejection depends on
  // the format and not on the number.
  symbol("..imagebase", seg_alloc() + 1, 0, 0);
  EXPECT_EQ(reports,
            std::vector<std::string>{"error: unrecognised special symbol `..imagebase'"});
  finish_read();
}

TEST_F(CoffWriter, Win64AddressesTakeTheAmd64Types) {
  open(WIN64);
  int32_t data = section(".data");
  raw(data, bytes(0x20));
  int32_t ext = external("ext");
  int32_t comm = seg_alloc();
  symbol("comm", comm, 16, 2);
  const int32_t imagebase = special("..imagebase"), secrel = special("..secrel");
  // Symbols: .data 2, .text 4, .absolut 6, ext 7, comm 8.
  struct addr_case {
    int64_t value;
    uint32_t width;
    int32_t target, wrt;
    uint16_t type;  // 0: no relocation
    uint32_t symbol;
    bytes field;
  };
  // The width and the WRT segment pick the type. Four bytes give ADDR32, ADDR32NB with ..imagebase
  // or SECREL with ..secrel, eight give ADDR64, and two bytes against a segment base give SECTION
  // with a zero field. Plain numbers get none.
  const addr_case cases[] = {
      {0x10, 8, data, NO_SEG, ADDR64, 2, {0x10, 0, 0, 0, 0, 0, 0, 0}},
      {-8, 8, ext, NO_SEG, ADDR64, 7, {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0x123456789A, 8, NO_SEG, NO_SEG, 0, 0, {0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0, 0}},
      {0x18, 4, data, NO_SEG, ADDR32, 2, {0x18, 0, 0, 0}},
      {4, 4, comm, NO_SEG, ADDR32, 8, {4, 0, 0, 0}},  // a COMMON's size stays out
      {0x18, 4, data, imagebase, ADDR32NB, 2, {0x18, 0, 0, 0}},
      {-4, 4, ext, imagebase, ADDR32NB, 7, {0xFC, 0xFF, 0xFF, 0xFF}},
      {0x1C, 4, data, secrel, SECREL, 2, {0x1C, 0, 0, 0}},
      {0, 2, data + 1, NO_SEG, SECTION, 2, {0, 0}},  // dw seg label
      {0, 2, ext + 1, NO_SEG, SECTION, 7, {0, 0}},
      {0x1234, 2, NO_SEG, NO_SEG, 0, 0, {0x34, 0x12}},
      {0x7F, 1, NO_SEG, NO_SEG, 0, 0, {0x7F}},
  };
  bytes contents;
  std::vector<reloc_want> relocs;
  for (const addr_case& c : cases) {
    // The bytes expected so far give the offset of the next field, so this must run before the
    // row's own bytes are added. Three 8-byte rows put the fourth field at 24, although the third
    // has no relocation.
    if (c.type) relocs.push_back({static_cast<uint32_t>(contents.size()), c.symbol, c.type});
    addr(text, c.value, c.width, c.target, c.wrt);
    contents.insert(contents.end(), c.field.begin(), c.field.end());
  }
  EXPECT_EQ(reports, std::vector<std::string>{});
  coff_reader r = finish_read();
  ASSERT_EQ(r.nsections, 2);
  ASSERT_EQ(r.sections[1].name, ".text");
  EXPECT_EQ(r.sections[1].data, contents);
  expect_relocs(r.sections[1], relocs);
  EXPECT_EQ(r.symbol_at(7)->name, "ext");
  EXPECT_EQ(r.symbol_at(8)->name, "comm");
}

// A relative field followed by 1 to 5 more bytes of its instruction takes
// REL32_1..REL32_5 and holds the target offset; otherwise REL32, with the
// field counting back to the end of the instruction.
TEST_F(CoffWriter, Win64RelativeFieldsTellTheLinkerWhatFollows) {
  open(WIN64);
  int32_t data = section(".data");
  raw(data, {0});
  int32_t ext = external("ext");
  int32_t comm = seg_alloc();
  symbol("comm", comm, 16, 2);
  // Symbols: .data 2, .text 4, .absolut 6, ext 7, comm 8.
  struct rel_case {
    uint32_t to_end;  // field start to instruction end
    int32_t value;
    int32_t target;
    uint16_t type;
    uint32_t symbol;
    int32_t field;
  };
  // With n bytes after the field the type is REL32 + n for n from 1 to 5, and the value is stored
  // as it is. For 6 or more there is no such type: a distance of 10 gives REL32 and 0x10 - 6 = 10
  // in the field.
  const rel_case cases[] = {
      {4, 0, ext, REL32, 7, 0},           // call ext
      {4, 0x10, data, REL32, 2, 0x10},    // lea rax, [rel data+0x10]
      {4, 0, comm, REL32, 8, 0},
      {5, 0x10, data, REL32 + 1, 2, 0x10},  // mov byte [rel x], imm8
      {6, 0, ext, REL32 + 2, 7, 0},         // mov word [rel x], imm16
      {7, 3, ext, REL32 + 3, 7, 3},
      {8, -4, ext, REL32 + 4, 7, -4},       // mov dword [rel x], imm32
      {9, 0, data, REL32 + 5, 2, 0},
      {10, 0x10, data, REL32, 2, 0x10 - 6},
      {12, 0, ext, REL32, 7, -8},
  };
  bytes contents;
  std::vector<reloc_want> relocs;
  for (const rel_case& c : cases) {
    SCOPED_TRACE(c.to_end);
    relocs.push_back({static_cast<uint32_t>(contents.size()), c.symbol, c.type});
    rel(text, OUT_REL4ADR, c.value, c.to_end, c.target);
    // Adds the expected field lowest byte first; a negative value gives its two's complement
    // bytes.
    for (int b = 0; b < 4; ++b) contents.push_back(static_cast<unsigned char>(c.field >> (8 * b)));
    // Empty when the field ends the instruction. In the other rows it fills the instruction up, so
    // that the next field's offset agrees with contents.size().
    bytes rest(c.to_end - 4, 0xEE);  // the rest of the instruction
    raw(text, rest);
    contents.insert(contents.end(), rest.begin(), rest.end());
  }
  EXPECT_EQ(reports, std::vector<std::string>{});
  coff_reader r = finish_read();
  ASSERT_EQ(r.sections[1].name, ".text");
  EXPECT_EQ(r.sections[1].data, contents);
  expect_relocs(r.sections[1], relocs);
}

TEST_F(CoffWriter, Win64RefusedReferences) {
  open(WIN64);
  int32_t data = section(".data");
  int32_t ext = external("ext");
  const int32_t imagebase = special("..imagebase");
  // rel() fixes WRT to NO_SEG, so these cases need a call of their own.
  auto rel_wrt = [&](int32_t value, int32_t target, int32_t wrt) {
    fmt->fmt_output(text, &value, OUT_REL4ADR | 4, target, wrt);
  };
  rel(text, OUT_REL4ADR, 0x1000, 4, NO_SEG);  // dropped
  rel_wrt(0, ext, imagebase);                 // zeros
  rel(text, OUT_REL4ADR, 9, 4, ext + 1);      // zeros
  rel(text, OUT_REL2ADR, 0, 2, ext);          // dropped
  addr(text, 3, 4, data + 1);                 // zeros
  // ..imagebase has an odd number like a section's base, but no section or external stands behind
  // it that a SECTION relocation could name.
  addr(text, 0, 2, imagebase);                // the base of a name, not of a section
  addr(text, 0, 2, 0x1000 | ABS_FRAME_BIT);
  addr(text, 5, 8, data, imagebase);
  addr(text, 7, 1, ext);
  addr(text, 7, 2, ext);
  addr(text, 6, 4, data, ext);  // WRT dropped, the address kept
  // Here WRT names an ordinary segment, so it is dropped and the relative reference kept. With
  // ..imagebase above the whole reference is refused.
  rel_wrt(2, ext, data);
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "error: Win32 COFF does not correctly support relative references to absolute "
                "addresses",
                "error: Win64 COFF cannot produce relative references with WRT",
                "error: COFF format does not support segment base references",
                "error: COFF format does not support 16-bit relocations",
                "error: COFF format does not support segment base references",
                "error: COFF format does not support segment base references",
                "error: COFF format does not support segment base references",
                "error: Win64 COFF does not support 8-byte relocations of this kind",
                "error: Win64 COFF does not support 1-byte relocations of this kind",
                "error: Win64 COFF does not support 2-byte relocations of this kind",
                "error: Win64 COFF does not support this use of WRT",
                "error: Win64 COFF does not support this use of WRT",
            }));
  coff_reader r = finish_read();
  ASSERT_EQ(r.sections[1].name, ".text");
  // The refused fields that keep their place: 27 zero bytes, one term for each in call order.
  // Unlike in the i386 variants the value is not stored, so the 3, 5 and 7 passed above must not
  // appear.
  bytes contents(4 + 4 + 4 + 2 + 2 + 8 + 1 + 2, 0);
  // The two references that survive with WRT dropped, holding 6 and 2. They follow the 27 zero
  // bytes, hence the relocations at 27 and 31.
  for (unsigned char b : {6, 0, 0, 0, 2, 0, 0, 0}) contents.push_back(b);
  EXPECT_EQ(r.sections[1].data, contents);
  // .data 2, .text 4, .absolut 6, ext 7.
  expect_relocs(r.sections[1], {{27, 2, ADDR32}, {31, 7, REL32}});
}
