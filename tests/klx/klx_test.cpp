// The KELUX2 writer driven through its output-format operations.  Every
// object written here is read back with the independent reader, which
// checks all length fields; expected record values follow from the record
// layouts (segment byte, offset, width, referenced segment = number / 2).

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "output/klx/klx.h"
#include "tests/klx/klx_reader.h"
#include "tests/support/temp_path.h"
#include "tests/support/report_log.h"

using report_log::record_report;
using report_log::reports;

// Thrown in place of a process exit, so that a test can catch a fatal error (status 1) or a panic
// (status 3) and go on.
struct vekt_exited {
  int status;
};
static void throw_on_exit(int status) { throw vekt_exited{status}; }

using bytes = std::vector<uint8_t>;

// Each test gets a fresh output file and drives the writer through the helpers below, which pack
// their arguments the way the format's operations expect. Messages land in the shared reports
// list, which tests clear between cases. Segment values passed here are twice the numbers in the
// file, and an odd value stands for a segment's base.
class KlxWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    corelib_set_report(record_report);
    set_exit_hook(throw_on_exit);
    seg_reset();
    path = test_temp_path("klx_test.klx");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fmt->fmt_init(f, record_report, nullptr, nullptr);
    // Set last: if fopen fails, the assertion leaves SetUp early and TearDown must not finish a
    // format that was never started.
    open = true;
  }
  void TearDown() override {
    if (open) fmt->fmt_finish(0);
    set_exit_hook(nullptr);
  }

  // Returns the segment value, or -1 for an empty name. The text is copied because the operation
  // takes a writable buffer, and the resulting bits value is dropped.
  int32_t section(const char* text, int pass = 1) {
    std::string copy = text;
    int bits = 16;
    return fmt->fmt_section(copy.data(), pass, &bits);
  }
  // The kind and the byte count share one word. Raw data must have NO_SEG as its target; anything
  // else is a panic, as a later test shows.
  void raw(int32_t segto, bytes b) {
    fmt->fmt_output(segto, b.data(), OUT_RAWDATA | static_cast<uint32_t>(b.size()), NO_SEG,
                    NO_SEG);
  }
  // Writes a field of width bytes holding value. An even target asks for a relocation to that
  // segment, an odd one for its base, and NO_SEG makes it a plain number without a record.
  void addr(int32_t segto, int32_t value, uint32_t width, int32_t target,
            int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, OUT_ADDR | width, target, wrt);
  }
  // to_end is the distance from the start of the field to the end of the instruction. For a target
  // in another segment the writer stores value - (to_end + field offset), so value 0x10 with
  // to_end 2 at offset 25 becomes 16 - 27 = -11.
  void rel(int32_t segto, uint32_t kind, int32_t value, uint32_t to_end, int32_t target) {
    fmt->fmt_output(segto, &value, kind | to_end, target, NO_SEG);
  }
  // There is no data to pass: .bss grows by n, while a segment with contents gets n zero bytes.
  void resv(int32_t segto, uint32_t n) {
    fmt->fmt_output(segto, nullptr, OUT_RESV | n, NO_SEG, NO_SEG);
  }
  // The tests use is_global 0 for a local label, 1 for a global, 2 for a common and 3 for the
  // repetition in the final pass. special carries words such as "far".
  void symbol(const char* name, int32_t segment, int32_t offset, int is_global,
              const char* special = nullptr) {
    fmt->fmt_symbol(name, segment, offset, is_global, special);
  }
  int directive(const char* name, const char* value, int pass) {
    std::string n = name, v = value;
    return fmt->fmt_directive(n.data(), v.data(), pass);
  }

  // Writes the file and reads it back; the reader must find it sound.
  klx_object finish() {
    // Cleared before the call so that TearDown does not finish the format again, even if
    // fmt_finish leaves by an exception.
    open = false;
    fmt->fmt_finish(0);
    klx_object o = klx_read_file(path);
    // These failures are not fatal, so a test still compares the records after the reader has
    // complained.
    for (const std::string& e : o.errors) ADD_FAILURE() << "reader: " << e;
    return o;
  }

  out_format* fmt = klx_output_format();
  std::string path;
  bool open = false;
};

TEST_F(KlxWriter, RecordAndPredefinedSegments) {
  EXPECT_STREQ(fmt->keyword, "klx");
  EXPECT_STREQ(fmt->long_name, "Kelux Object File Format v2.0");
  EXPECT_STREQ(fmt->debug_formats[0]->keyword, "null");
  EXPECT_EQ(fmt->debug_formats[1], nullptr);
  const char* expected[] = {"%define __SECT__ [section .text]", "%imacro library 1+.nolist",
                            "[library %1]", "%endmacro", "%macro __VEKT_CDecl__ 1",
                            "%endmacro", nullptr};
  // The null at the end is compared as well, so a list that is too short or too long fails. The
  // assertion stops the test before the loop can run past either end.
  for (int i = 0;; ++i) {
    ASSERT_STREQ(fmt->std_macros[i], expected[i]);
    if (!expected[i]) break;
  }
  // Starts at 16 so that the change to 32 made by the default section is visible.
  int bits = 16;
  EXPECT_EQ(fmt->fmt_section(nullptr, 1, &bits), 0);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(section(".text"), 0);
  EXPECT_EQ(section(".data"), 2);
  EXPECT_EQ(section(".bss"), 4);
  EXPECT_EQ(fmt->fmt_base_segment(7), 7);
  char* text = nullptr;
  EXPECT_EQ(fmt->fmt_option(INFO_SWITCH, &text), 0);

  klx_object o = finish();
  // Three segments are predefined, but .bss has no contents in the file, which leaves .text and
  // .data.
  ASSERT_EQ(o.segments.size(), 2u);
  EXPECT_EQ(o.segments[0].type, 1);
  EXPECT_EQ(o.segments[1].type, 2);
  EXPECT_TRUE(reports.empty());
}

TEST_F(KlxWriter, OutputNameTakesKlxExtension) {
  char out_name[FILE_NAME_MAX] = "";
  fmt->fmt_output_name("dir/prog.asm", out_name, record_report);
  EXPECT_STREQ(out_name, "dir/prog.klx");
}

// Type words match in any case, and a type may also be given as a number. The value after the
// comma goes to the reserved field, with blanks around the comma ignored: "m data , 0ffh" gives
// type 2 and reserved 255.
TEST_F(KlxWriter, SegmentTypeWordsAndReservedValues) {
  struct {
    const char* declaration;
    uint16_t type, reserved;
  } cases[] = {
      {"a null", 0, 0},       {"b TEXT", 1, 0},      {"c Code", 1, 0},
      {"d data", 2, 0},       {"e comment", 3, 0},   {"f lcomment", 4, 0},
      {"g pcomment", 5, 0},   {"h symdebug", 6, 0},  {"i linedebug", 7, 0},
      {"j 42", 42, 0},        {"k 0x1234", 0x1234, 0}, {"l code,5", 1, 5},
      {"m data , 0ffh", 2, 0xFF},
  };
  std::vector<int32_t> numbers;
  for (auto& c : cases) numbers.push_back(section(c.declaration));
  // The streamed part is evaluated only on failure, so reports[0] is not touched while the list is
  // empty.
  EXPECT_TRUE(reports.empty()) << reports[0];
  // Segments named again without attributes are the same segments, also in
  // the later passes, where the declaration with attributes is seen again.
  EXPECT_EQ(section("a"), numbers[0]);
  // Index 11 is the "l code,5" row. In pass 1 the same repetition would be reported as a
  // redeclaration with attributes.
  EXPECT_EQ(section("l code,5", 2), numbers[11]);
  EXPECT_TRUE(reports.empty());

  klx_object o = finish();
  ASSERT_EQ(o.segments.size(), 2 + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Declared segments follow .text and .data in the order of declaration. The first row has type
    // 0 and no bytes, and its nonzero number is what sets it apart from the end marker.
    const klx_segment_image& s = o.segments[2 + i];
    EXPECT_EQ(s.number, numbers[i] / 2) << cases[i].declaration;
    EXPECT_EQ(s.type, cases[i].type) << cases[i].declaration;
    EXPECT_EQ(s.reserved, cases[i].reserved) << cases[i].declaration;
  }
}

// A faulty declaration gives one message and still creates its segment. A missing or unknown type
// falls back to 3 and an unreadable reserved value to 0. The two parts are judged separately, so
// "s4 ,7" gets type 3 but keeps its 7.
TEST_F(KlxWriter, SegmentDeclarationErrors) {
  struct {
    const char* declaration;
    const char* message;
    uint16_t type, reserved;
  } cases[] = {
      {"s1", "error: new segment declared without type code", 3, 0},
      {"s2 bogus", "error: unrecognised KLX segment type (bogus)", 3, 0},
      {"s3 code,x", "error: value following comma must be numeric", 1, 0},
      {"s4 ,7", "error: unrecognised KLX segment type ()", 3, 7},
  };
  for (auto& c : cases) {
    reports.clear();
    section(c.declaration);
    ASSERT_EQ(reports.size(), 1u) << c.declaration;
    EXPECT_EQ(reports[0], c.message);
  }
  reports.clear();
  EXPECT_EQ(section(""), -1);  // the caller reports the name
  EXPECT_TRUE(reports.empty());
  section(".text code");
  section(".data code,1");
  EXPECT_EQ(reports, (std::vector<std::string>{
                          "error: segment attributes specified on redeclaration of segment",
                          "error: segment attributes specified on redeclaration of segment"}));

  reports.clear();
  klx_object o = finish();
  // Two predefined segments plus the four faulty ones; the empty name created none.
  ASSERT_EQ(o.segments.size(), 6u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(o.segments[2 + i].type, cases[i].type) << cases[i].declaration;
    EXPECT_EQ(o.segments[2 + i].reserved, cases[i].reserved) << cases[i].declaration;
  }
}

TEST_F(KlxWriter, SixtyFifthSegmentIsFatal) {
  // With .text, .data and .bss, these 61 make exactly 64, so the limit is reached without a
  // message and the next declaration exceeds it.
  for (int i = 0; i < 61; ++i) section(("s" + std::to_string(i) + " data").c_str());
  EXPECT_TRUE(reports.empty());
  try {
    section("one_more data");
    FAIL() << "no exit";
  } catch (const vekt_exited& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(reports.back(), "fatal: reached compiled-in maximum segment limit (64)");
  // The writer can still finish after the fatal error: 64 segments less .bss give 63.
  EXPECT_EQ(finish().segments.size(), 63u);
}

// The far flag persists from one symbol to the next: far1 sets it, far2 inherits it without a
// special word, and near2 clears it. Type 7 marks far imports and type 2 near ones. The special
// word is read without regard to case or leading blanks.
TEST_F(KlxWriter, ImportsExportsAndTheFarFlag) {
  int32_t code = section("code code");
  int32_t ext1 = seg_alloc(), ext2 = seg_alloc(), ext3 = seg_alloc(), ext4 = seg_alloc();
  symbol("near1", ext1, 0, 1);
  symbol("far1", ext2, 0, 1, "far");
  symbol("far2", ext3, 0, 1);
  symbol("near2", ext4, 0, 1, " \tNEAR");
  symbol("exported", code, 0x1234, 1);
  symbol("bss_label", 4, 8, 1);
  symbol("local_label", code, 4, 0);  // non-global in a segment: nothing
  symbol("constant", NO_SEG, 5, 0);   // an absolute value: an import
  symbol("repeat", 0, 0, 3, "far");   // final-pass repetition: ignored
  // The two exports need segments long enough for their offsets, or the reader would report them:
  // 8 within 16 reserved bytes, and 0x1234 within 0x1235 bytes of code.
  resv(4, 16);
  raw(code, bytes(0x1235, 0x90));
  EXPECT_TRUE(reports.empty());

  klx_object o = finish();
  // Four imports, two exports, the constant and the BSS record, which comes last; local_label and
  // repeat leave no record.
  ASSERT_EQ(o.records.size(), 8u);
  struct {
    uint8_t type;
    const char* name;
    uint16_t segment;
  } imports[] = {{2, "near1", static_cast<uint16_t>(ext1 / 2)},
                 {7, "far1", static_cast<uint16_t>(ext2 / 2)},
                 {7, "far2", static_cast<uint16_t>(ext3 / 2)},
                 {2, "near2", static_cast<uint16_t>(ext4 / 2)}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(o.records[i].type, imports[i].type) << imports[i].name;
    EXPECT_EQ(o.records[i].name, imports[i].name);
    EXPECT_EQ(o.records[i].segment, imports[i].segment);
  }
  EXPECT_EQ(o.records[4].type, 3);
  EXPECT_EQ(o.records[4].segment_byte, code / 2);
  EXPECT_EQ(o.records[4].offset, 0x1234u);
  EXPECT_EQ(o.records[4].name, "exported");
  EXPECT_EQ(o.records[5].type, 3);
  EXPECT_EQ(o.records[5].segment_byte, 2);
  EXPECT_EQ(o.records[5].offset, 8u);
  EXPECT_EQ(o.records[6].type, 2);
  EXPECT_EQ(o.records[6].name, "constant");
  EXPECT_EQ(o.records[6].segment, 0xFFFF);
  EXPECT_EQ(o.records[7].type, 5);
  EXPECT_EQ(o.records[7].bss_size, 16u);
  // Imports take name + 5 bytes, exports name + 8, the BSS record 6.
  EXPECT_EQ(o.header_length, (5u + 5) + (4 + 5) + (4 + 5) + (5 + 5) + (8 + 8) + (9 + 8) +
                                 (8 + 5) + 6);
}

// An unknown symbol type is reported but the symbol is still written, whereas an unknown special
// symbol is dropped. Names starting with "..@" pass as ordinary ones. Two commons give a single
// warning, and both become imports.
TEST_F(KlxWriter, SymbolMessagesAndNameCut) {
  int32_t ext = seg_alloc(), common1 = seg_alloc(), common2 = seg_alloc();
  symbol("odd", ext, 0, 1, "huge");
  symbol("..start", 0, 0, 0);
  symbol("..@macro_local", 0, 0, 1);
  symbol("buf", common1, 100, 2);
  symbol("buf2", common2, 50, 2);
  std::string long_name(40, 'x');
  // Index 31 is the last character to survive the cut to 32, so a name cut one character short
  // would not match.
  long_name[31] = 'y';
  symbol(long_name.c_str(), 0, 3, 1);
  symbol(long_name.c_str(), seg_alloc(), 0, 1);
  EXPECT_EQ(reports, (std::vector<std::string>{
                          "error: unrecognised symbol type `huge'",
                          "error: unrecognised special symbol `..start'",
                          "warning: common declarations not supported: using extern"}));
  reports.clear();
  // Gives .text four bytes, so that the export at offset 3 lies inside it.
  raw(0, bytes(4, 0));

  klx_object o = finish();
  ASSERT_EQ(o.records.size(), 6u);
  EXPECT_EQ(o.records[0].name, "odd");  // still imported
  EXPECT_EQ(o.records[1].name, "..@macro_local");
  EXPECT_EQ(o.records[1].type, 3);
  EXPECT_EQ(o.records[2].name, "buf");
  EXPECT_EQ(o.records[2].type, 2);
  EXPECT_EQ(o.records[3].name, "buf2");
  std::string cut = long_name.substr(0, 32);
  EXPECT_EQ(o.records[4].type, 3);
  EXPECT_EQ(o.records[4].name, cut);
  EXPECT_EQ(o.records[4].length, 32 + 6);
  EXPECT_EQ(o.records[5].type, 2);
  EXPECT_EQ(o.records[5].name, cut);
  EXPECT_EQ(o.records[5].length, 32 + 3);
}

// The fields follow ten filler bytes and so start at offsets 10, 14, 16, 17, 21, 25 and 27. The
// one at 17 is a plain number, which is why seven fields give six relocations. Relative fields
// carry 64 in the segment byte.
TEST_F(KlxWriter, AddressesAndRelativeFields) {
  int32_t code = section("code code"), ext = seg_alloc();
  symbol("ext", ext, 0, 1);
  raw(0, bytes(10, 0x90));
  addr(0, 0x11223344, 4, 2);          // .data offset: relocation
  addr(0, 0x5566, 2, code + 1);       // a segment base: segment relocation
  addr(0, 0x77, 1, code);             // a one-byte field
  addr(0, 0x01020304, 4, NO_SEG);     // a plain number: no record
  rel(0, OUT_REL4ADR, 0, 4, ext);     // call ext at offset 24
  rel(0, OUT_REL2ADR, 0x10, 2, code); // 16-bit call, field at 25
  // A segment base is not relative to the field's position: the record has type 6 without the
  // relative flag, and only to_end is subtracted from the value.
  rel(0, OUT_REL2ADR, 0x20, 2, ext + 1);
  raw(code, {0xC3});
  EXPECT_TRUE(reports.empty());

  klx_object o = finish();
  struct {
    uint8_t type, segment_byte;
    uint32_t offset;
    uint8_t width;
    uint16_t referenced;
  } expected[] = {
      {1, 0, 10, 4, 1},
      {6, 0, 14, 2, static_cast<uint16_t>(code / 2)},
      {1, 0, 16, 1, static_cast<uint16_t>(code / 2)},
      {1, 64, 21, 4, static_cast<uint16_t>(ext / 2)},
      {1, 64, 25, 2, static_cast<uint16_t>(code / 2)},
      {6, 0, 27, 2, static_cast<uint16_t>(ext / 2)},
  };
  // The extra record at the front is the import of ext.
  ASSERT_EQ(o.records.size(), 1 + std::size(expected));
  EXPECT_EQ(o.records[0].type, 2);
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const klx_record& r = o.records[1 + i];
    EXPECT_EQ(r.type, expected[i].type);
    EXPECT_EQ(r.segment_byte, expected[i].segment_byte);
    EXPECT_EQ(r.offset, expected[i].offset);
    EXPECT_EQ(r.width, expected[i].width);
    EXPECT_EQ(r.referenced, expected[i].referenced);
  }
  bytes text = bytes(10, 0x90);
  for (uint8_t b : {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x77, 0x04, 0x03, 0x02, 0x01}) text.push_back(b);
  // 0 - (4 + 21) = -25; 0x10 - (2 + 25) = -11; a segment base: 0x20 - 2.
  for (uint8_t b : {0xE7, 0xFF, 0xFF, 0xFF, 0xF5, 0xFF, 0x1E, 0x00}) text.push_back(b);
  EXPECT_EQ(o.segments[0].bytes, text);
  EXPECT_EQ(o.segment(static_cast<uint16_t>(code / 2))->bytes, bytes{0xC3});
}

// Each row gives exactly one message, and the writer goes on after it. Nothing is stored for the
// first two rows, which have no segment to write to; the others leave their mark on .text or .bss,
// as the final checks show.
TEST_F(KlxWriter, OutputErrorsAndBss) {
  int32_t ext = seg_alloc();
  struct {
    int32_t segto;
    uint32_t type;
    int32_t target, wrt;
    const char* message;
  } cases[] = {
      {NO_SEG, OUT_RAWDATA | 1, NO_SEG, NO_SEG, "error: attempt to assemble code in ABSOLUTE space"},
      {ext, OUT_RAWDATA | 1, NO_SEG, NO_SEG,
       "error: specified segment not supported by klx output format"},
      {0, OUT_ADDR | 4, 2, 2, "error: WRT not supported by klx output format"},
      {4, OUT_RAWDATA | 3, NO_SEG, NO_SEG, "error: BSS segments may not be initialised"},
      {4, OUT_REL2ADR | 2, 0, NO_SEG, "error: BSS segments may not be initialised"},
      {4, OUT_ADDR | 2, 0, NO_SEG, "error: BSS segments may not be initialised"},
      {0, OUT_REL4ADR | 4, NO_SEG, NO_SEG,
       "error: relative call to absolute address not supported by klx output format"},
  };
  int32_t value = 0;
  const uint8_t data[4] = {};
  for (auto& c : cases) {
    reports.clear();
    // The low bits of the type word hold a size, so the kind has to be masked out before it is
    // compared.
    bool raw_kind = (c.type & OUT_KIND_MASK) == OUT_RAWDATA;
    fmt->fmt_output(c.segto, raw_kind ? static_cast<const void*>(data) : &value, c.type,
                    c.target, c.wrt);
    ASSERT_EQ(reports.size(), 1u) << c.message;
    EXPECT_EQ(reports[0], c.message);
  }
  reports.clear();
  resv(NO_SEG, 8);  // reserving in absolute space is fine
  resv(0, 3);
  EXPECT_TRUE(reports.empty());

  klx_object o = finish();
  // The WRT field was still written with its relocation, the relative
  // field to an absolute address as 0 - (4 + 4); initialised BSS counts as
  // 4, 2 and 4 reserved bytes.
  EXPECT_EQ(o.segments[0].bytes, (bytes{0, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
  ASSERT_EQ(o.records.size(), 2u);
  EXPECT_EQ(o.records[0].type, 1);
  EXPECT_EQ(o.records[1].type, 5);
  EXPECT_EQ(o.records[1].bss_size, 10u);
}

// These calls break the contract between assembler and writer, so they end with status 3, unlike
// the segment limit's status 1. Segment 0 is the destination throughout, which makes target 0 a
// relative reference within one segment.
TEST_F(KlxWriter, InternalInconsistenciesPanic) {
  int32_t ext = seg_alloc();
  struct {
    uint32_t type;
    int32_t target;
    const char* message;
  } cases[] = {
      {OUT_RAWDATA | 1, 2, "panic: OUT_RAWDATA with other than NO_SEG"},
      {OUT_REL2ADR | 2, 0, "panic: intra-segment OUT_REL2ADR"},
      {OUT_REL4ADR | 4, 0, "panic: intra-segment OUT_REL4ADR"},
      {OUT_REL4ADR | 4, ext + 1, "panic: erm... 4 byte segment base ref?"},
  };
  int32_t value = 0;
  for (auto& c : cases) {
    reports.clear();
    try {
      fmt->fmt_output(0, &value, c.type, c.target, NO_SEG);
      ADD_FAILURE() << "no exit for " << c.message;
    } catch (const vekt_exited& e) {
      EXPECT_EQ(e.status, 3);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), c.message);
  }
  // The exceptions passed through the writer, and the file it then completes must still satisfy
  // the reader.
  finish();
}

TEST_F(KlxWriter, SegmentNumbersBeyondTheRecordFields) {
  // Externals declared before a segment use up format numbers: a segment
  // numbered 64 or more cannot hold relocations, whose segment byte
  // carries the relative flag in bit 6.
  for (int i = 0; i < 70; ++i) seg_alloc();
  int32_t late = section("late code");
  EXPECT_GE(late / 2, 64);
  // If it were stored, a segment byte of 73 would read as a relative field in segment 9, because
  // 73 = 64 + 9.
  addr(late, 0, 4, 2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("klx relocations cannot be made in segment `late'"),
            std::string::npos);
  reports.clear();
  // A referenced number above 65535 does not fit the 16-bit field.
  addr(0, 0, 4, 0x40001234);
  // Half of 0x40001234 is 0x2000091A; cut to 16 bits it would name segment 0x091A instead.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("cannot be represented"), std::string::npos);
  klx_object o = finish();
  // Neither refused relocation left a record, and the unused externals were never declared as
  // symbols.
  EXPECT_TRUE(o.records.empty());
}

// The return value tells whether the directive is known, not whether it succeeded: a name that is
// too long is reported and still returns 1. The limit is 254 because the name and its zero must
// fit a length byte of at most 255. Directive names are case-sensitive.
TEST_F(KlxWriter, LibraryDirective) {
  std::string longest(254, 'l');
  EXPECT_EQ(directive("library", "mylib", 1), 1);
  EXPECT_EQ(directive("library", "mylib", 2), 1);  // accepted, not repeated
  EXPECT_EQ(directive("library", longest.c_str(), 1), 1);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(directive("library", (longest + "x").c_str(), 1), 1);
  EXPECT_EQ(reports, (std::vector<std::string>{"error: library name longer than 254 characters"}));
  EXPECT_EQ(directive("LIBRARY", "x", 1), 0);
  EXPECT_EQ(directive("uppercase", "", 1), 0);

  klx_object o = finish();
  ASSERT_EQ(o.records.size(), 2u);
  EXPECT_EQ(o.records[0].type, 4);
  EXPECT_EQ(o.records[0].name, "mylib");
  EXPECT_EQ(o.records[1].name, longest);
  EXPECT_EQ(o.records[1].length, 255);
}

// The reader is only worth something if it notices broken files.
TEST(KlxReader, FindsBrokenLengthFields) {
  // The whole file is 50 bytes, so the object length is 50 - 10 = 40, and the header length of 6
  // covers just the BSS record.
  bytes good = {'K', 'E', 'L', 'U', 'X', '2', 40, 0, 0, 0, 6, 0, 0, 0,
                5, 4, 16, 0, 0, 0,                  // BSS 16
                1, 0, 0, 0, 0, 0, 0, 0, 0, 0,       // .text, empty
                2, 0, 1, 0, 0, 0, 0, 0, 0, 0,       // .data, empty
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(klx_read(good).errors.empty());
  // Each row changes one byte. A header length of 7 takes in the first byte of .text and ends
  // inside a record. A BSS length of 5 runs one byte past the header. Giving .data one byte leaves
  // nine for the end marker, which needs ten. A nonzero reserved field turns the marker into a
  // second segment 0, and the file then ends without one.
  struct {
    size_t at;
    uint8_t value;
    const char* what;
  } breaks[] = {{6, 41, "object length"}, {10, 7, "header length"}, {15, 5, "record length"},
                {36, 1, "segment length"}, {44, 1, "end marker"}};
  for (auto& b : breaks) {
    bytes bad = good;
    bad[b.at] = b.value;
    EXPECT_FALSE(klx_read(bad).errors.empty()) << b.what;
  }
}
