// The IEEE-695 writer and its LADsoft debug format driven through their
// operations.  Every file written is read back with the independent
// reader, which checks line ends, every checksum and every record; the
// expected record texts follow from the record and fixup definitions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "core/settings.h"
#include "output/ieee/ieee.h"
#include "tests/ieee/ieee_reader.h"
#include "tests/support/temp_path.h"
#include "tests/support/report_log.h"

using report_log::record_report;
using report_log::reports;

// Carries the status out of the exit hook as an exception, so that a test can catch a panic and go
// on. The panics tested here all arrive with status 3.
struct vekt_exited {
  int status;
};
// Installed by SetUp through set_exit_hook. Throwing instead of returning unwinds out of the
// writer call that asked for the exit, so the code after the panic doesn't run and the test
// process survives.
static void throw_on_exit(int status) { throw vekt_exited{status}; }

// The symbol table's part in a first pass: a definition is announced to
// the format and then to its debug format.
struct definition {
  // The name as the writer announced it, so without the leading dots of the declaration.
  std::string name;
  // For an ordinary section the segment is its number + 1 and the offset 0. For an absolute
  // section the segment is NO_SEG and the offset its frame number.
  int32_t segment, offset;
};
static std::vector<definition> defined;
// Given to fmt_init as the define callback. It notes the call in defined, then hands the same name
// back to the format and its debug format with is_global 0, so the writer meets its own section
// names again as symbols and has to leave them out of its lists.
static void announcing_define(const char* name, int32_t segment, int32_t offset,
                              const char* special, int, int, out_format* ofmt, report_fn) {
  defined.push_back({name, segment, offset});
  ofmt->fmt_symbol(name, segment, offset, 0, special);
  ofmt->current_debug->dbg_symbol(name, segment, offset, 0, special);
}

using bytes = std::vector<uint8_t>;
using lines = std::vector<std::string>;

// Fixture that runs the writer by hand: start opens an output, the helpers below feed it, and
// finish closes it and reads the file back. One test may repeat that cycle, since every start
// opens the same path again for writing.
class IeeeWriter : public ::testing::Test {
 protected:
  // The fixed epoch makes the date record DT19700101000000, so whole files can be compared.
  // DateRecord replaces it with values of its own.
  void SetUp() override {
    reports.clear();
    defined.clear();
    corelib_set_report(record_report);
    set_exit_hook(throw_on_exit);
    seg_reset();
    setenv("SOURCE_DATE_EPOCH", "0", 1);
  }
  // The writer is finished here only when a test stopped between start and finish, for instance on
  // a failed ASSERT. The debug format, the -g setting, the exit hook and the environment variable
  // outlive the fixture object, so they are put back for the next test.
  void TearDown() override {
    if (open) fmt->fmt_finish(0);
    set_exit_hook(nullptr);
    unsetenv("SOURCE_DATE_EPOCH");
    fmt->current_debug = fmt->debug_formats[0];
    settings.debug_info_wanted = 0;
  }

  // debug: "ladsoft" or "null", the format's current debug format;
  // debug_info: -g, known to the writer from the start as in a run.
  void start(const char* debug = "null", int debug_info = 0, const char* input = nullptr) {
    // Both settings have to be in place before fmt_init runs, because the choice of debug format
    // and -g decides the numbering of the sections.
    settings.debug_info_wanted = debug_info;
    fmt->current_debug = find_debug_format(fmt, debug);
    ASSERT_NE(fmt->current_debug, nullptr);
    path = test_temp_path("ieee_test.o");
    char out_name[FILE_NAME_MAX] = "x";
    // This call tells the writer its module name: after "src/Prog.asm" the file begins with
    // 0Csrc/Prog.asm, 0C being the 12 characters of the name. The output name it computes is not
    // used, as the file goes to the temporary path.
    if (input) fmt->fmt_output_name(input, out_name, record_report);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fmt->fmt_init(f, record_report, announcing_define, nullptr);
    // Set only after fmt_init, so that TearDown never finishes a writer that was not initialised.
    open = true;
    int bits = 0;
    // A null name asks for the default segment. Since bits starts at 0, the 16 expected below must
    // have been stored by the writer.
    default_segment = fmt->fmt_section(nullptr, 1, &bits);
    EXPECT_EQ(bits, 16);
  }

  // Declares a section from its source text and returns the segment number, or -1 when the text
  // holds no name. The text is copied because fmt_section takes a modifiable string.
  int32_t section(const char* text, int pass = 1, int* bits_out = nullptr) {
    std::string copy = text;
    int bits = 16;
    int32_t segment = fmt->fmt_section(copy.data(), pass, &bits);
    if (bits_out) *bits_out = bits;
    return segment;
  }
  // The type word carries the operation and the byte count together, so the count is simply or-ed
  // in.
  void raw(int32_t segto, bytes b) {
    fmt->fmt_output(segto, b.data(), OUT_RAWDATA | static_cast<uint32_t>(b.size()), NO_SEG,
                    NO_SEG);
  }
  // The writer gets a pointer to the value and the field width in bytes. Target NO_SEG makes it a
  // plain number; a section's number + 1 stands for its base, both as target and as wrt.
  void addr(int32_t segto, int32_t value, uint32_t width, int32_t target,
            int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, OUT_ADDR | width, target, wrt);
  }
  // The low part of the type word is here the distance from the start of the field to the end of
  // the instruction, not the width. The width follows from kind: 2 bytes for OUT_REL2ADR, 4 for
  // OUT_REL4ADR.
  void rel(int32_t segto, uint32_t kind, int32_t value, uint32_t to_end, int32_t target,
           int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, kind | to_end, target, wrt);
  }
  // Reserved space has no bytes to pass, hence the null data pointer. In a section it reads back
  // as zeros.
  void resv(int32_t segto, uint32_t n) {
    fmt->fmt_output(segto, nullptr, OUT_RESV | n, NO_SEG, NO_SEG);
  }
  // Announces a symbol to the format first and to its debug format second, the order
  // announcing_define keeps too. is_global is 0 for a local, 1 for a global and 2 for a common
  // symbol, whose offset is then its size.
  void symbol(const char* name, int32_t segment, int32_t offset, int is_global,
              const char* special = nullptr) {
    fmt->fmt_symbol(name, segment, offset, is_global, special);
    fmt->current_debug->dbg_symbol(name, segment, offset, is_global, special);
  }
  // A global symbol in a freshly allocated segment that belongs to no section is what the writer
  // takes for an import. The number returned serves as fixup target, and the number + 1 as the
  // external's segment base.
  int32_t external(const char* name) {
    int32_t segment = seg_alloc();
    symbol(name, segment, 0, 1);
    return segment;
  }

  // Closes the file and parses it. Each inconsistency the reader lists becomes a test failure, so
  // tests that call this check the whole file even when they compare only a few lines. open is
  // cleared first, so that a panic inside fmt_finish is not followed by a second fmt_finish in
  // TearDown.
  ieee_object finish() {
    open = false;
    fmt->fmt_finish(settings.debug_info_wanted);
    std::ifstream in(path, std::ios::binary);
    ieee_object o = ieee_read(std::string(std::istreambuf_iterator<char>(in), {}));
    for (const std::string& e : o.errors) ADD_FAILURE() << "reader: " << e;
    return o;
  }

  // The lines of the file from the first one starting with from.
  static lines lines_from(const ieee_object& o, const std::string& from, size_t count) {
    // The count is cut off at the end of the file. When no line starts with from, the empty result
    // makes the caller's comparison fail.
    for (size_t i = 0; i < o.lines.size(); ++i)
      if (o.lines[i].compare(0, from.size(), from) == 0)
        return lines(o.lines.begin() + static_cast<long>(i),
                     o.lines.begin() + static_cast<long>(std::min(o.lines.size(), i + count)));
    return {};
  }

  // The format record is shared by all tests and not owned by the fixture, which is why changes to
  // it are undone in TearDown.
  out_format* fmt = ieee_output_format();
  std::string path;
  bool open = false;
  int32_t default_segment = NO_SEG;
};

// Checks the format's description and the smallest file it can write: no section, no symbol, only
// the fixed records.
TEST_F(IeeeWriter, RecordAndDebugList) {
  EXPECT_STREQ(fmt->keyword, "ieee");
  EXPECT_STREQ(fmt->long_name, "IEEE-695 (LADsoft variant) object file format");
  EXPECT_EQ(fmt->std_macros, nullptr);
  ASSERT_NE(fmt->debug_formats[0], nullptr);
  EXPECT_STREQ(fmt->debug_formats[0]->keyword, "ladsoft");
  EXPECT_STREQ(fmt->debug_formats[0]->long_name, "LADsoft Debug Records");
  EXPECT_STREQ(fmt->debug_formats[1]->keyword, "null");
  EXPECT_EQ(fmt->debug_formats[2], nullptr);
  EXPECT_EQ(fmt->current_debug, fmt->debug_formats[0]);

  char out_name[FILE_NAME_MAX] = "";
  fmt->fmt_output_name("src/Prog.asm", out_name, record_report);
  EXPECT_STREQ(out_name, "src/Prog.o");
  start("null", 0, "src/Prog.asm");
  char* text = nullptr;
  // A result of 0 says that the option or directive was not taken. The one directive accepted in
  // these tests, "uppercase", returns 1.
  EXPECT_EQ(fmt->fmt_option(INFO_SWITCH, &text), 0);
  std::string other = "library", value = "x";
  EXPECT_EQ(fmt->fmt_directive(other.data(), value.data(), 1), 0);

  ieee_object o = finish();
  EXPECT_EQ(o.lines, (lines{"MBFVEKT,0Csrc/Prog.asm.", "CO0,1DThe Harnoly Assembler 0.98.36.",
                            "AD8,4,L.", "DT19700101000000.", "CO101,07ENDHEAD.",
                            o.lines[5], o.lines[6], o.lines[7], "CO100,06ENDSYM.", "ME."}));
  EXPECT_EQ(o.checksums, 3);
  EXPECT_TRUE(reports.empty());
}

// Checksums computed here from the definition, independently of the
// reader: the first covers the header lines, the second nothing but "CS".
TEST_F(IeeeWriter, ChecksumsCoverTheLinesSinceThePreviousOne) {
  // With neither sections nor symbols the second and third checksum have no lines to cover, which
  // leaves the two letters of the checksum record itself.
  start();
  ieee_object o = finish();
  uint32_t sum = 0;
  // Five header lines are summed with their final periods. The reader has already removed CR LF,
  // which doesn't count towards the sum.
  for (int i = 0; i < 5; ++i)
    for (unsigned char c : o.lines[static_cast<size_t>(i)]) sum += c;
  char first[16], empty[16];
  std::snprintf(first, sizeof first, "CS%02X.", (sum + 'C' + 'S') & 0x7F);
  // 'C' + 'S' is 43h + 53h = 96h, and the low seven bits give 16h, so a checksum over nothing
  // reads CS16.
  std::snprintf(empty, sizeof empty, "CS%02X.", ('C' + 'S') & 0x7F);
  EXPECT_EQ(o.lines[5], first);
  EXPECT_EQ(o.lines[6], empty);
  EXPECT_EQ(o.lines[7], empty);
}

TEST_F(IeeeWriter, DefaultSectionAndLineSectionNumbering) {
  struct {
    const char* debug;
    int debug_info;
    lines sections;
  } cases[] = {
      {"ladsoft", 0, {"ST2,C,0C__VEKTDEFSEG.", "SA2,1.", "ASS2,1."}},
      {"ladsoft", 1,
       {"ST1,C,06??LINE.", "SA1,1.", "ASS1,7.", "ST2,C,0C__VEKTDEFSEG.", "SA2,1.", "ASS2,1."}},
      {"null", 1, {"ST1,C,0C__VEKTDEFSEG.", "SA1,1.", "ASS1,1."}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.debug) + (c.debug_info ? " -g" : ""));
    seg_reset();
    start(c.debug, c.debug_info);
    // The line is announced before its code, so the record gets the location where that code
    // begins.
    fmt->current_debug->dbg_line("a.asm", 1, default_segment);
    raw(default_segment, {0x90});
    ieee_object o = finish();
    EXPECT_EQ(lines_from(o, "ST", c.sections.size()), c.sections);
  }
}

// The expected letters show the mapping: private gives S, common M, public C and absolute A.
TEST_F(IeeeWriter, SectionAttributes) {
  start();
  int bits = 0;
  int32_t code = section(".code private use32", 1, &bits);
  EXPECT_EQ(code, default_segment);  // the first section takes the default number
  EXPECT_EQ(bits, 32);
  int32_t data = section("data common align=16", 1, &bits);
  EXPECT_EQ(bits, 16);
  // An alignment of 0 is written as 1, and the unknown word is passed over without a report.
  section("pub public align=0 unknown_word");
  int32_t screen = section("screen absolute=0B800h");
  EXPECT_TRUE(reports.empty()) << reports[0];
  // The base of an absolute section resolves to its frame, while the base of an ordinary section
  // stays as it is.
  EXPECT_EQ(fmt->fmt_base_segment(screen + 1), ABS_FRAME_BIT + 0xB800);
  EXPECT_EQ(fmt->fmt_base_segment(data + 1), data + 1);

  // Names were defined as section bases (frame number for an absolute
  // section) and did not come back as publics.
  ASSERT_EQ(defined.size(), 4u);
  EXPECT_EQ(defined[0].name, "code");
  EXPECT_EQ(defined[0].segment, code + 1);
  EXPECT_EQ(defined[3].segment, NO_SEG);
  EXPECT_EQ(defined[3].offset, 0xB800);

  // Redeclaration: the same section, attributes ignored with a warning in
  // the first pass only; bits follow the section.
  EXPECT_EQ(section("..code use16", 1, &bits), code);
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(section("code use16", 2), code);
  EXPECT_EQ(reports, (lines{"warning: segment attributes specified on redeclaration of "
                             "segment: ignoring"}));
  // Nothing is left as a name once the dot is dropped, and the declaration is refused with -1.
  EXPECT_EQ(section(".", 1), -1);

  reports.clear();
  raw(data, bytes(3, 1));
  ieee_object o = finish();
  // Eleven lines: three each for the ordinary sections and two for the absolute one, which has an
  // address in place of alignment and size. Numbers are hexadecimal, so align=16 appears as 10,
  // and frame B800 becomes the byte address B8000.
  EXPECT_EQ(lines_from(o, "ST", 11),
            (lines{"ST1,S,04code.", "SA1,1.", "ASS1,0.", "ST2,M,04data.", "SA2,10.", "ASS2,3.",
                   "ST3,C,03pub.", "SA3,1.", "ASS3,0.", "ST4,A,06screen.", "ASL4,B8000."}));
  EXPECT_TRUE(o.publics.empty());
}

// A bad attribute is reported but the section is still made, with alignment 1 or address 0. The
// declarations run in order, so the expected lines carry the numbers 1 to 4.
TEST_F(IeeeWriter, SectionAttributeErrors) {
  start();
  struct {
    const char* declaration;
    const char* message;
    const char* st_line;
  } cases[] = {
      {"a align=x", "error: segment alignment should be numeric", "SA1,1."},
      {"b align=3", "error: invalid alignment value 3", "SA2,1."},
      {"c align=512", "error: invalid alignment value 512", "SA3,1."},
      {"d absolute=zz", "error: argument to `absolute' segment attribute should be numeric",
       "ASL4,0."},
  };
  for (auto& c : cases) {
    reports.clear();
    section(c.declaration);
    EXPECT_EQ(reports, (lines{c.message})) << c.declaration;
  }
  reports.clear();
  ieee_object o = finish();
  for (auto& c : cases)
    EXPECT_NE(std::find(o.lines.begin(), o.lines.end(), c.st_line), o.lines.end()) << c.st_line;
}

// Every fixup kind with the line it is written as.
TEST_F(IeeeWriter, FixupExpressions) {
  // The expressions are postfix with hexadecimal numbers. R is an offset within a section, L a
  // section's base, X an external and Y an external's base, each with its number; P is the place
  // of the field. The last item is the field width.
  start();
  int32_t one = section("one");
  int32_t two = section("two");
  int32_t ext = external("ext");
  // In a WRT fixup the frame appears as a byte address: 1234h times 16 is the 12340 subtracted
  // below. As a plain 2-byte segment value, a frame is written unchanged, like B800.
  const int32_t frame = ABS_FRAME_BIT + 0x1234;
  addr(one, 0x10, 4, two);
  // P is the start of the field, so the width is subtracted as well to measure from its end: R2 +
  // 5 - P - 4 for a 4-byte field.
  rel(one, OUT_REL4ADR, 5, 4, two);
  rel(one, OUT_REL2ADR, 5, 2, two);
  // A 2-byte reference to a base holds a paragraph number, hence the division by 10h, which is 16.
  addr(one, 0, 2, two + 1);
  addr(one, 0, 2, ABS_FRAME_BIT + 0xB800);
  addr(one, 0, 2, ABS_FRAME_BIT + 0);  // frame 0 is a frame, not section 0
  addr(one, 0, 4, ext);
  rel(one, OUT_REL4ADR, 0, 4, ext);
  addr(one, 0, 2, ext + 1);
  // The offset within "two" has the base of "two" added and the base of "one" subtracted, which
  // gives the distance from the start of "one".
  addr(one, 8, 4, two, one + 1);
  addr(one, 8, 4, two, frame);
  addr(one, 0, 4, ext, one + 1);
  addr(one, 0, 4, ext, frame);
  addr(one, 0, 1, two);
  EXPECT_TRUE(reports.empty()) << reports[0];

  ieee_object o = finish();
  const ieee_read_section* s = o.section("one");
  ASSERT_NE(s, nullptr);
  // The lines stand in the order of the calls above, one LR line for each.
  EXPECT_EQ(s->data_lines,
            (lines{"LR(R2,10,+,4).", "LR(R2,5,+,P,-,4,-,4).", "LR(R2,5,+,P,-,2,-,2).",
                   "LR(L2,10,/,2).", "LR(B800,2).", "LR(0,2).", "LR(X1,4).",
                   "LR(X1,P,-,4,-,4).", "LR(Y1,10,/,2).", "LR(R2,8,+,L2,+,L1,-,4).",
                   "LR(R2,8,+,L2,+,12340,-,4).", "LR(X1,Y1,+,L1,-,4).",
                   "LR(X1,Y1,+,12340,-,4).", "LR(R2,0,+,1)."}));
  // Fixups take room in the section just as data does: the field widths add up to 43 bytes.
  EXPECT_EQ(s->size, 4u + 4 + 2 + 2 + 2 + 2 + 4 + 4 + 2 + 4 + 4 + 4 + 4 + 1);
  EXPECT_EQ(o.externals, (lines{"ext"}));
}

// A relative field's value gains the distance from the field's end to the
// instruction's end (none when the field ends the instruction).
TEST_F(IeeeWriter, RelativeFieldLengthBeyondTheField) {
  start();
  int32_t one = section("one"), two = section("two");
  // The 2-byte field ends one byte before the instruction, whose end is 3 bytes from the field's
  // start, so 20h becomes 20h + 1 = 21h.
  rel(one, OUT_REL2ADR, 0x20, 3, two);
  ieee_object o = finish();
  EXPECT_EQ(o.section("one")->data_lines, (lines{"LR(R2,21,+,P,-,2,-,2)."}));
}

// Values without a target need no fixup and join the surrounding data, low byte first. EB, then -2
// as FE, 1234h as 34 12, 01020304h as 04 03 02 01 and two reserved zeros make up a single line.
TEST_F(IeeeWriter, PlainNumbersKeepTheirFieldWidth) {
  start();
  int32_t one = section("one");
  raw(one, {0xEB});
  addr(one, -2, 1, NO_SEG);  // jmp short $: one byte, not four
  addr(one, 0x1234, 2, NO_SEG);
  addr(one, 0x01020304, 4, NO_SEG);
  resv(one, 2);
  ieee_object o = finish();
  EXPECT_EQ(o.section("one")->data_lines, (lines{"LDEBFE3412040302010000."}));
}

// Each case is one output the object format cannot express. The writer reports an ordinary error
// and returns, so one run can go through the whole table.
TEST_F(IeeeWriter, OutputErrors) {
  start();
  int32_t one = section("one"), two = section("two");
  int32_t ext = external("ext");
  // A relative output with a WRT is refused even when the WRT names a proper section base, as in
  // the third case. An external takes no addend in the absolute, relative and WRT forms alike.
  struct {
    uint32_t type;
    int32_t value, target, wrt;
    const char* message;
  } cases[] = {
      {OUT_REL4ADR | 4, 0, NO_SEG, NO_SEG,
       "error: relative call to absolute address not supported by IEEE format"},
      {OUT_ADDR | 4, 0, two, two, "error: target of WRT must be a section "},
      {OUT_REL4ADR | 4, 0, two, one + 1, "error: target of WRT must be a section "},
      {OUT_ADDR | 4, 0, NO_SEG, one + 1, "error: Source of WRT must be an offset"},
      {OUT_ADDR | 4, 0, two + 1, one + 1, "error: Source of WRT must be an offset"},
      {OUT_ADDR | 4, 0, two + 1, NO_SEG,
       "error: IEEE format can only handle 2-byte segment base references"},
      {OUT_ADDR | 4, 4, ext, NO_SEG,
       "error: IEEE format cannot add an offset to an external reference"},
      {OUT_REL2ADR | 2, 6, ext, NO_SEG,
       "error: IEEE format cannot add an offset to an external reference"},
      {OUT_ADDR | 4, 1, ext, one + 1,
       "error: IEEE format cannot add an offset to an external reference"},
  };
  for (auto& c : cases) {
    reports.clear();
    fmt->fmt_output(one, &c.value, c.type, c.target, c.wrt);
    EXPECT_EQ(reports, (lines{c.message})) << c.message;
  }
  reports.clear();
  // Only bytes are refused outside a segment. Reserving space there is accepted without a report,
  // as the resv below shows.
  raw(NO_SEG, {1});
  EXPECT_EQ(reports, (lines{"error: attempt to assemble code in [ABSOLUTE] space"}));
  reports.clear();
  resv(NO_SEG, 4);
  EXPECT_TRUE(reports.empty());
  // The run has failed: the fixups recorded after the errors need not be
  // writable, and the file is not read back.
  open = false;
  fmt->fmt_finish(0);
}

// These inputs contradict what the writer was told before, so they end in an exit request and not
// in an error.
TEST_F(IeeeWriter, InternalInconsistenciesPanic) {
  start();
  int32_t one = section("one");
  int32_t ext = external("ext");
  // Allocated but never announced as a section or symbol, so the writer can match neither this
  // number nor the base after it.
  int32_t unknown = seg_alloc();
  struct {
    uint32_t type;
    int32_t segto, target, wrt;
    const char* message;
  } cases[] = {
      {OUT_ADDR | 4, one, one, unknown + 1, "panic: unrecognised WRT value in ieee_write_fixup"},
      {OUT_REL2ADR | 2, one, ext + 1, NO_SEG,
       "panic: Segment of a rel not supported in ieee_write_fixup"},
      {OUT_ADDR | 2, one, unknown + 1, NO_SEG,
       "panic: unrecognised segment value in ieee_write_fixup"},
      {OUT_ADDR | 4, one, unknown, NO_SEG, "panic: unrecognised segment value in ieee_write_fixup"},
      {OUT_RAWDATA | 1, unknown, NO_SEG, NO_SEG, "panic: code directed to nonexistent segment?"},
  };
  // Serves as data for every case, including the single byte of the raw output.
  int32_t value = 0;
  for (auto& c : cases) {
    reports.clear();
    try {
      fmt->fmt_output(c.segto, &value, c.type, c.target, c.wrt);
      // Reached only when the writer returns normally, which means the panic did not come.
      ADD_FAILURE() << "no exit for " << c.message;
    } catch (const vekt_exited& e) {
      EXPECT_EQ(e.status, 3);
    }
    EXPECT_EQ(reports, (lines{c.message}));
  }
  // The file must still read back without errors, so the outputs given up half-way may leave
  // nothing behind that breaks its records.
  finish();
}

// While no section exists, output is accepted in the default segment alone. This differs from the
// case above, where sections exist and an unknown segment gives another message.
TEST_F(IeeeWriter, FirstOutputOutsideTheDefaultSegmentPanics) {
  start();
  try {
    raw(seg_alloc(), {1});
    FAIL() << "no exit";
  } catch (const vekt_exited& e) {
    EXPECT_EQ(e.status, 3);
  }
  EXPECT_EQ(reports.back(), "panic: strange segment conditions in IEEE driver");
  finish();
}

TEST_F(IeeeWriter, StartAddressOutsideAnySectionPanics) {
  start();
  // The entry point lies in the segment of an external, which is no section. The symbol call
  // passes without a check here, and the panic comes from fmt_finish, where the start address is
  // written.
  symbol("..start", external("ext"), 0, 0);
  open = false;
  try {
    fmt->fmt_finish(0);
    FAIL() << "no exit";
  } catch (const vekt_exited& e) {
    EXPECT_EQ(e.status, 3);
  }
  EXPECT_EQ(reports.back(), "panic: Start address records are incorrect");
}

// 70 bytes: two full lines and one of 6.  1100 bytes with a fixup at 40:
// 32 and 8 bytes, the fixup, then lines up to the 1024 boundary (30 full
// lines and 20 bytes), then the remaining 76 bytes.
TEST_F(IeeeWriter, DataLinesBreakAtFixupsAndBoundaries) {
  start();
  int32_t a = section("a"), b = section("b");
  raw(a, bytes(70, 0xAB));
  raw(b, bytes(40, 0x11));
  addr(b, 0, 4, a);
  // 40 bytes and the 4-byte fixup precede this block, so it brings the section to exactly 1100
  // bytes.
  raw(b, bytes(1100 - 44, 0x22));
  ieee_object o = finish();
  std::vector<size_t> a_lengths, b_lengths;
  // A data line has two letters, two digits for each byte and a period, so its byte count is
  // (length - 3) / 2.
  for (const std::string& l : o.section("a")->data_lines) a_lengths.push_back((l.size() - 3) / 2);
  EXPECT_EQ(a_lengths, (std::vector<size_t>{32, 32, 6}));
  const ieee_read_section* s = o.section("b");
  // A fixup line is entered as length 0 to mark its place among the data lines.
  std::vector<size_t> expected = {32, 8, 0};
  for (int i = 0; i < 30; ++i) expected.push_back(32);
  expected.push_back(20);
  expected.push_back(32);
  expected.push_back(32);
  expected.push_back(12);
  for (const std::string& l : s->data_lines)
    b_lengths.push_back(l.compare(0, 2, "LR") == 0 ? 0 : (l.size() - 3) / 2);
  EXPECT_EQ(b_lengths, expected);
  EXPECT_EQ(s->size, 1100u);
  // Positions 39 and 44 are the last byte before the fixup field and the first one after it.
  EXPECT_EQ(s->data[39], 0x11);
  EXPECT_EQ(s->data[44], 0x22);
  // Each section's data block ends with its own checksum line.
  EXPECT_EQ(o.checksums, 3 + 2);
}

TEST_F(IeeeWriter, PublicsExternalsAndTheirNumbering) {
  start();
  int32_t one = section("one"), two = section("two");
  // Declared before p_one on purpose of the order check: publics are written section by section,
  // then those at absolute frames, and numbered from 1 in that order.
  symbol("p_two", two, 4, 1);
  symbol("p_one", one, 8, 1);
  symbol("abs_pub", ABS_FRAME_BIT + 0xB800, 0x20, 1);
  symbol("abs_local", ABS_FRAME_BIT + 0xB800, 0x20, 0);  // not global: nothing
  symbol("constant", NO_SEG, 0x55, 1);  // a public at frame 0, not an import
  symbol("label", one, 2, 0);           // not global: nothing
  symbol("base", one + 1, 0, 1);        // a section base: nothing
  // Sets the entry point, although it is not global. Other names beginning with ".." leave no
  // record here, even when global as in the next call.
  symbol("..start", two, 3, 0);
  symbol("..other", one, 0, 1);
  int32_t c = seg_alloc();
  symbol("buf", c, 100, 2);  // COMMON: an external, its size not written
  external("ext");
  EXPECT_TRUE(reports.empty()) << reports[0];
  // The unknown type is reported, yet the symbol stays a public and is expected in the list below.
  symbol("typed", one, 0, 1, "function");
  EXPECT_EQ(reports, (lines{"error: unrecognised symbol type `function'"}));
  reports.clear();
  fmt->fmt_symbol("decl", 0, 0, 3, "function");  // the final-pass repetition
  EXPECT_EQ(reports, (lines{"error: unrecognised symbol type `function'"}));
  // Nine and five bytes make the sections long enough to contain p_one at offset 8 and p_two at
  // offset 4.
  raw(one, bytes(9, 0));
  raw(two, bytes(5, 0));

  ieee_object o = finish();
  ASSERT_EQ(o.publics.size(), 5u);
  struct {
    const char* name;
    const char* value;
  } expected[] = {{"p_one", "R1,8,+"}, {"typed", "R1,0,+"}, {"p_two", "R2,4,+"},
                  {"abs_pub", "B8000,20,+"}, {"constant", "0,55,+"}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(o.publics[i].number, i + 1);
    EXPECT_EQ(o.publics[i].name, expected[i].name);
    EXPECT_EQ(o.publics[i].value, expected[i].value);
    EXPECT_EQ(o.publics[i].type, "");  // no debug information
  }
  EXPECT_EQ(o.externals, (lines{"buf", "ext"}));
  EXPECT_EQ(o.entry, "R2,3,+");
  // The external record must be the only line naming buf, which shows that its size of 100 is
  // written nowhere.
  for (const std::string& l : o.lines) {
    if (l.find("buf") != std::string::npos) {
      EXPECT_EQ(l, "NX1,03buf.");
    }
  }
}

// A public announced in the default segment before any section holds that
// number (the first pass has no output) belongs to the section that takes
// it: the default section, or the first section declared.
TEST_F(IeeeWriter, PublicsBeforeTheDefaultSectionExists) {
  // Here the first declared section takes the number; the next test covers the default section.
  // Both the public and the entry point then have to refer to R1 and must not turn into an
  // external.
  start();
  symbol("early", default_segment, 0, 1);
  symbol("..start", default_segment, 0, 0);
  int32_t later = section("later");
  EXPECT_EQ(later, default_segment);
  raw(later, {0x90});
  ieee_object o = finish();
  ASSERT_EQ(o.publics.size(), 1u);
  EXPECT_EQ(o.publics[0].value, "R1,0,+");
  EXPECT_EQ(o.entry, "R1,0,+");
  EXPECT_TRUE(o.externals.empty());
}

// Neither output nor a section declaration occurs, so the waiting symbol alone makes the writer
// create the default section when it finishes.
TEST_F(IeeeWriter, PublicInAnEmptyDefaultSegmentGetsTheDefaultSection) {
  start();
  symbol("only", default_segment, 0, 1);
  ieee_object o = finish();
  ASSERT_EQ(o.sections.size(), 1u);
  EXPECT_EQ(o.sections[0].name, "__VEKTDEFSEG");
  ASSERT_EQ(o.publics.size(), 1u);
  EXPECT_EQ(o.publics[0].value, "R1,0,+");
}

TEST_F(IeeeWriter, UppercaseNamesButNotTheModule) {
  start("ladsoft", 1, "Mixed.asm");
  std::string name = "uppercase", value = "";
  // The result 1 says that the directive was taken.
  EXPECT_EQ(fmt->fmt_directive(name.data(), value.data(), 2), 1);
  int32_t one = section("Code");
  symbol("Pub", one, 0, 1);
  symbol("Loc", one, 1, 0);
  external("Ext");
  fmt->current_debug->dbg_line("File.asm", 3, one);
  raw(one, {0x90, 0x90});
  ieee_object o = finish();
  EXPECT_EQ(o.module, "Mixed.asm");
  EXPECT_EQ(o.source_files, (lines{"File.asm"}));
  // Index 0 is the line section, so the declared section comes second. Symbol and section names
  // change case; the module and source file names refer to files and keep theirs.
  EXPECT_EQ(o.sections[1].name, "CODE");
  EXPECT_EQ(o.publics[0].name, "PUB");
  EXPECT_EQ(o.externals[0], "EXT");
  EXPECT_EQ(o.locals[0].name, "LOC");
}

// The length is written as two hexadecimal digits, so 255 (FF) is the longest that fits. A name of
// 256 characters is reported and left out, and the file stays well formed.
TEST_F(IeeeWriter, NamesLongerThanTheLengthFieldAreRefused) {
  start();
  int32_t one = section("one");
  std::string longest(255, 'n');
  symbol(longest.c_str(), one, 0, 1);
  EXPECT_TRUE(reports.empty());
  symbol((longest + "n").c_str(), one, 0, 1);
  EXPECT_EQ(reports, (lines{"error: IEEE format cannot hold names longer than 255 characters"}));
  reports.clear();
  ieee_object o = finish();
  ASSERT_EQ(o.publics.size(), 1u);
  EXPECT_EQ(o.publics[0].name, longest);
}

TEST_F(IeeeWriter, DateRecord) {
  setenv("SOURCE_DATE_EPOCH", "1000000000", 1);  // 2001-09-09 01:46:40 UTC
  start();
  EXPECT_EQ(finish().date, "20010909014640");
  // A value that is no number counts as not set. The current time cannot be predicted, so only the
  // length and the year are checked; comparing digits as text works because the year has a fixed
  // four places.
  setenv("SOURCE_DATE_EPOCH", "not a number", 1);
  start();
  std::string date = finish().date;  // the local time instead
  EXPECT_EQ(date.size(), 14u);
  EXPECT_GE(date.compare(0, 4, "2024"), 0);
}

// Line records: file index, line number, and the address fixup of the
// location; file names are matched without letter case.
TEST_F(IeeeWriter, LadsoftLineRecords) {
  start("ladsoft", 1);
  int32_t code = section("code");
  fmt->current_debug->dbg_line("main.asm", 0x102, code);
  raw(code, {0x90});
  fmt->current_debug->dbg_line("inc.mac", 7, code);
  raw(code, {0x90});
  fmt->current_debug->dbg_line("MAIN.ASM", 0x103, code);
  raw(code, {0x90});
  fmt->current_debug->dbg_line("main.asm", 9, NO_SEG);  // ignored
  ieee_object o = finish();
  EXPECT_EQ(o.source_files, (lines{"main.asm", "inc.mac"}));
  const ieee_read_section* s = o.section("??LINE");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->index, 1u);
  EXPECT_EQ(s->data_lines, (lines{"LD000201.", "LR(R2,0,+,4).", "LD010700.", "LR(R2,1,+,4).",
                                  "LD000301.", "LR(R2,2,+,4)."}));
}

// The type word holds the element type in its low byte and the count from bit 8 up. A count of 1
// gives the plain type number, while a larger one makes an array record and the symbol refers to
// it as T with that record's number.
TEST_F(IeeeWriter, LadsoftTypesLocalsAndArrays) {
  start("ladsoft", 1);
  int32_t code = section("code");
  struct {
    int32_t type_word;
    const char* type;
  } cases[] = {
      {DEBUG_TYPE_CODE, "10"},          {DEBUG_TYPE_BYTE | 1 << 8, "1"},
      {DEBUG_TYPE_WORD | 1 << 8, "3"},  {DEBUG_TYPE_DWORD | 1 << 8, "5"},
      {DEBUG_TYPE_FLOAT | 1 << 8, "9"}, {DEBUG_TYPE_QWORD | 1 << 8, "A"},
      {DEBUG_TYPE_TBYTE | 1 << 8, "B"}, {DEBUG_TYPE_WORD | 3 << 8, "T1"},
      {DEBUG_TYPE_BYTE | 0x100 << 8, "T2"},
  };
  int n = 0;
  for (auto& c : cases) {
    std::string name = "s" + std::to_string(n);
    // Odd numbers become publics and even ones locals. dbg_type belongs to the symbol announced
    // just before it, so the two calls must stay together.
    symbol(name.c_str(), code, n, n % 2);  // publics and locals alike
    fmt->current_debug->dbg_type(c.type_word);
    ++n;
  }
  // The symbol s8 already has its type. If this one were not ignored, a third array record would
  // break the count of two below.
  fmt->current_debug->dbg_type(DEBUG_TYPE_BYTE | 5 << 8);  // nobody waits: no array
  symbol("untyped_local", code, 0, 0);
  symbol("untyped_public", code, 0, 1);
  // Names beginning with "..@" are kept as locals, whereas other names beginning with ".." are
  // dropped.
  symbol("..@macro_label", code, 0, 0);
  symbol("..ignored", code, 0, 0);
  // A local at an absolute frame is not listed, but a public there is, with type 0 like other
  // symbols that were given no type.
  symbol("abs_local", ABS_FRAME_BIT + 1, 0, 0);
  symbol("abs_public", ABS_FRAME_BIT + 1, 0, 1);
  raw(code, bytes(9, 0));
  ieee_object o = finish();

  ASSERT_EQ(o.types.size(), 2u);
  EXPECT_EQ(o.types[0].element_type, 3u);
  EXPECT_EQ(o.types[0].count, 3u);
  EXPECT_EQ(o.types[1].element_type, 1u);
  EXPECT_EQ(o.types[1].count, 0x100u);
  std::vector<std::string> publics, locals;
  for (auto& p : o.publics) publics.push_back(p.name + ":" + p.type);
  for (auto& l : o.locals) locals.push_back(l.name + ":" + l.type + ":" + l.value);
  EXPECT_EQ(publics, (lines{"s1:1", "s3:5", "s5:A", "s7:T1", "untyped_public:0",
                            "abs_public:0"}));
  EXPECT_EQ(locals, (lines{"s0:10:R2,0,+", "s2:3:R2,2,+", "s4:9:R2,4,+", "s6:B:R2,6,+",
                           "s8:T2:R2,8,+", "untyped_local:0:R2,0,+", "..@macro_label:0:R2,0,+"}));
}

// The debug calls are made as usual but must leave no trace except the numbering, in which the
// first section is still number 2.
TEST_F(IeeeWriter, WithoutDebugInformationNoDebugRecords) {
  start("ladsoft");
  int32_t code = section("code");
  symbol("loc", code, 0, 0);
  symbol("pub", code, 0, 1);
  fmt->current_debug->dbg_type(DEBUG_TYPE_WORD | 2 << 8);
  fmt->current_debug->dbg_line("a.asm", 1, code);
  raw(code, {1});
  ieee_object o = finish();
  EXPECT_EQ(o.section("??LINE"), nullptr);
  EXPECT_TRUE(o.source_files.empty());
  EXPECT_TRUE(o.types.empty());
  EXPECT_TRUE(o.locals.empty());
  EXPECT_EQ(o.publics[0].type, "");
  EXPECT_EQ(o.sections[0].index, 2u);
}

// Without -g locals are not kept, but a too-long name is refused as with
// it, and a local waiting for the default section still makes it.
TEST_F(IeeeWriter, WithoutDebugInformationLocalsDecideWhatTheyDidWithIt) {
  const std::string too_long(256, 'n');
  for (int debug : {0, 1}) {
    SCOPED_TRACE(debug ? "-g" : "no -g");
    reports.clear();
    start("ladsoft", debug);
    // No section is declared in this half, so the local forces the default section into being. The
    // second half repeats the check with a section already present.
    symbol("waiting", default_segment, 0, 0);
    symbol(too_long.c_str(), default_segment, 0, 0);
    ieee_object o = finish();
    EXPECT_EQ(reports, (lines{"error: IEEE format cannot hold names longer than 255 characters"}));
    EXPECT_NE(o.section("__VEKTDEFSEG"), nullptr);
    // The refused name is never counted, which leaves the one valid local with -g and none without
    // it.
    EXPECT_EQ(o.locals.size(), debug ? 1u : 0u);

    reports.clear();
    start("ladsoft", debug);
    int32_t code = section("code");
    symbol(too_long.c_str(), code, 0, 0);
    symbol("kept", code, 0, 0);
    o = finish();
    EXPECT_EQ(reports, (lines{"error: IEEE format cannot hold names longer than 255 characters"}));
    EXPECT_EQ(o.locals.size(), debug ? 1u : 0u);
  }
}

// Raw bytes of one line may come in one call where no call is a record of
// its own and none can report: not with line records, not into absolute
// space, nor before the default section is made or into a missing one.
TEST_F(IeeeWriter, RawDataIsJoinedOnlyWhereEachCallWouldNotShow) {
  // Only the LADsoft format with -g forbids joining inside a section, because there each line
  // report makes a record.
  struct {
    const char* debug;
    int debug_info;
    bool joins_in_section;
  } cases[] = {{"ladsoft", 0, true}, {"ladsoft", 1, false}, {"null", 1, true}, {"null", 0, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.debug) + (c.debug_info ? " -g" : ""));
    start(c.debug, c.debug_info);
    EXPECT_FALSE(fmt->fmt_joins_rawdata(default_segment));  // no section yet
    int32_t code = section("code");
    EXPECT_EQ(fmt->fmt_joins_rawdata(code), c.joins_in_section);
    EXPECT_FALSE(fmt->fmt_joins_rawdata(NO_SEG));
    // A number that belongs to no section, so joining would hide the report for a missing section.
    EXPECT_FALSE(fmt->fmt_joins_rawdata(code + 100));
    finish();
  }

  // Joined, the same bytes as raw pieces and plain numbers make the same file.
  start("ladsoft");
  int32_t code = section("code");
  raw(code, {0x90});
  addr(code, 0x12345678, 4, NO_SEG);
  addr(code, 0x1234, 2, NO_SEG);
  raw(code, {0xC3});
  ieee_object separate = finish();
  start("ladsoft");
  code = section("code");
  // The same eight bytes as above, with 12345678h and 1234h already laid out low byte first.
  raw(code, {0x90, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0xC3});
  ieee_object joined = finish();
  EXPECT_EQ(joined.lines, separate.lines);
  EXPECT_EQ(lines_from(joined, "LD", 1), (lines{"LD90785634123412C3."}));
}

// The reader must notice what it is there to check.
TEST(IeeeReader, FindsBrokenFiles) {
  // Built by hand and without the writer, so a mistake shared by writer and reader cannot hide.
  // The file must first pass as it stands; otherwise the damaged copies below would prove nothing.
  std::string good =
      "MBFVEKT,01a.\r\nCO0,01b.\r\nAD8,4,L.\r\nDT19700101000000.\r\nCO101,07ENDHEAD.\r\n";
  uint32_t sum = 0;
  for (unsigned char ch : good)
    if (ch >= 0x20) sum += ch;
  char cs[16];
  std::snprintf(cs, sizeof cs, "CS%02X.\r\n", (sum + 'C' + 'S') & 0x7F);
  good += cs;
  std::string sections = "ST1,C,01s.\r\nSA1,1.\r\nASS1,2.\r\n";
  sum = 0;
  for (unsigned char ch : sections)
    if (ch >= 0x20) sum += ch;
  std::snprintf(cs, sizeof cs, "CS%02X.\r\n", (sum + 'C' + 'S') & 0x7F);
  good += sections + cs + "CS16.\r\nCO100,06ENDSYM.\r\n";
  // The line closing the symbol part follows the previous checksum, so it is summed together with
  // the section's data.
  std::string data = "CO100,06ENDSYM.SB1.LDABCD.";
  sum = 0;
  for (unsigned char ch : data) sum += static_cast<unsigned char>(ch);
  std::snprintf(cs, sizeof cs, "CS%02X.\r\n", (sum + 'C' + 'S') & 0x7F);
  good += std::string("SB1.\r\nLDABCD.\r\n") + cs + "ME.\r\n";
  ieee_object o = ieee_read(good);
  EXPECT_TRUE(o.errors.empty()) << o.errors[0];

  // Each pair spoils one thing: a checksum, a line end, the section size, a name length, the final
  // record, the alignment record, and a number written with a leading zero. Some changes also
  // alter a checksum, so only the presence of an error is asked for.
  struct {
    std::string from, to;
  } breaks[] = {{"CS16.", "CS17."}, {"AD8,4,L.\r\n", "AD8,4,L.\n"}, {"LDABCD.", "LDABCDEF."},
                {"ST1,C,01s.", "ST1,C,02s."}, {"ME.\r\n", ""}, {"SA1,1.\r\n", ""},
                {"ASS1,2.", "ASS1,02."}};
  for (auto& b : breaks) {
    std::string bad = good;
    bad.replace(bad.find(b.from), b.from.size(), b.to);
    EXPECT_FALSE(ieee_read(bad).errors.empty()) << b.from << " -> " << b.to;
  }
}

// A file with one section holding the given data lines.
static ieee_object file_with_data(const lines& data_lines) {
  std::string text;
  uint32_t sum = 0;
  // Adds the characters to the running sum without CR LF; checksum writes the total and starts the
  // next part from zero.
  auto add = [&](const std::string& l) {
    text += l + "\r\n";
    for (unsigned char ch : l) sum += ch;
  };
  auto checksum = [&] {
    char t[16];
    std::snprintf(t, sizeof t, "CS%02X.\r\n", (sum + 'C' + 'S') & 0x7F);
    text += t;
    sum = 0;
  };
  size_t size = 0;
  // The second letter tells fixups from data. Each fixup counts as a 4-byte field, and a data line
  // as half its digits.
  for (const std::string& l : data_lines) size += l[1] == 'R' ? 4 : (l.size() - 3) / 2;
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "ASS1,%zX.", size);
  for (const char* l : {"MBFVEKT,00.", "CO0,00.", "AD8,4,L.", "DT19700101000000.",
                        "CO101,07ENDHEAD."})
    add(l);
  checksum();
  add("ST1,C,01s.");
  add("SA1,1.");
  add(size_line);
  checksum();
  // Called twice in a row because there are no symbols: the second checksum covers an empty part.
  checksum();
  add("CO100,06ENDSYM.");
  add("SB1.");
  for (const std::string& l : data_lines) add(l);
  checksum();
  add("ME.");
  return ieee_read(text);
}

TEST(IeeeReader, FindsBadDataLineSplits) {
  // 64 digits are 32 bytes, the length of a full line.
  const std::string full = "LD" + std::string(64, 'A') + ".";
  const std::string fixup = "LR(R1,0,+,4).";
  // Short lines are right in two places, before a fixup and at the end of the data. The next case
  // has one in the middle of a run.
  EXPECT_TRUE(file_with_data({full, "LDAA.", fixup, "LDBB."}).errors.empty());
  EXPECT_FALSE(file_with_data({"LDAA.", "LDBB."}).errors.empty());  // short line in a run
  // After a 4-byte fixup, 31 full lines end at 996: the run to the 1024
  // boundary ends with 28 bytes.
  lines to_boundary = {fixup};
  for (int i = 0; i < 31; ++i) to_boundary.push_back(full);
  lines good = to_boundary, crossing = to_boundary;
  // 56 digits are the 28 bytes from 996 to 1024; the full line after it starts on the boundary.
  good.push_back("LD" + std::string(56, 'B') + ".");
  good.push_back(full);
  // Here 32 bytes run from 996 to 1028, across the boundary.
  crossing.push_back(full);
  EXPECT_TRUE(file_with_data(good).errors.empty());
  EXPECT_FALSE(file_with_data(crossing).errors.empty());
  EXPECT_FALSE(file_with_data({"LR(R2,0,+,4)."}).errors.empty());  // no section 2
  EXPECT_FALSE(file_with_data({"LR(R1,+,4)."}).errors.empty());    // not an expression
  EXPECT_FALSE(file_with_data({"LR(R1,0,+,3)."}).errors.empty());  // width
}

// A line that produces many outputs (a TIMES line) reports itself for each
// of them: every report is a record, in order, also when runs of one line
// are broken by another line, another section or code put into "??LINE".
TEST_F(IeeeWriter, LadsoftLineRecordsOfRepeatedLines) {
  start("ladsoft", 1);
  int32_t code = section("code");
  int32_t data = section("data");
  for (int i = 0; i < 3; ++i) {
    fmt->current_debug->dbg_line("a.asm", 5, code);
    raw(code, {0x90});
  }
  fmt->current_debug->dbg_line("a.asm", 5, data);
  raw(data, {1, 2});
  fmt->current_debug->dbg_line("a.asm", 5, data);
  raw(data, {3});
  fmt->current_debug->dbg_line("a.asm", 6, code);
  resv(code, 4);
  // The four reserved bytes move the location from 3 to 7, and the report counts although no
  // output follows it.
  fmt->current_debug->dbg_line("a.asm", 6, code);
  ieee_object o = finish();
  const ieee_read_section* s = o.section("??LINE");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->data_lines,
            (lines{"LD000500.", "LR(R2,0,+,4).", "LD000500.", "LR(R2,1,+,4).", "LD000500.",
                   "LR(R2,2,+,4).", "LD000500.", "LR(R3,0,+,4).", "LD000500.", "LR(R3,2,+,4).",
                   "LD000600.", "LR(R2,3,+,4).", "LD000600.", "LR(R2,7,+,4)."}));
}

// Sections written to by turns, in pieces of every size, with reserved
// space and fixups among them: each section reads back exactly as it was
// given, whatever the writer kept in memory or set aside.
TEST_F(IeeeWriter, InterleavedLargeSectionsReadBackWhole) {
  start();
  int32_t one = section("one");
  int32_t two = section("two");
  bytes want[2];
  std::vector<uint32_t> fixups[2];
  // A fixed starting value makes the sequence of sizes and bytes the same in every run.
  uint32_t seed = 12345;
  for (int step = 0; step < 600; ++step) {
    // Every third step goes to "two" and the others to "one", so "one" grows faster.
    int which = step % 3 == 0 ? 1 : 0;
    int32_t seg = which ? two : one;
    seed = seed * 1103515245u + 12345u;
    uint32_t n = 1 + (seed >> 16) % 300;
    if (step % 50 == 7) {
      // Gaps alternate between 5000 and 10 bytes, so that reserved space is tried both far longer
      // and shorter than a data line.
      uint32_t gap = step % 100 == 7 ? 5000 : 10;
      resv(seg, gap);
      want[which].insert(want[which].end(), gap, 0);
    } else if (step % 17 == 3) {
      // The position is noted before the field is appended, so it is the offset of the field's
      // first byte. The field itself is expected as zeros, as the reader stores it.
      fixups[which].push_back(static_cast<uint32_t>(want[which].size()));
      addr(seg, 0, 4, which ? one : two);
      want[which].insert(want[which].end(), 4, 0);
    } else {
      bytes b(n);
      // The shift stays below 24, so eight bits of the 32-bit seed are left for each byte.
      for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed >> (i % 24));
      raw(seg, b);
      want[which].insert(want[which].end(), b.begin(), b.end());
    }
  }
  // Makes sure the data really became large; smaller sections would not put the writer's storage
  // to the test.
  ASSERT_GT(want[0].size(), 40000u);
  ieee_object o = finish();
  const char* names[2] = {"one", "two"};
  for (int i = 0; i < 2; ++i) {
    const ieee_read_section* s = o.section(names[i]);
    ASSERT_NE(s, nullptr);
    // Compared as a whole, so a failure prints the section's name and not tens of thousands of
    // bytes.
    EXPECT_TRUE(s->data == want[i]) << names[i];
    std::vector<uint32_t> positions;
    for (const ieee_read_fixup& f : s->fixups) positions.push_back(f.position);
    EXPECT_EQ(positions, fixups[i]) << names[i];
  }
}
