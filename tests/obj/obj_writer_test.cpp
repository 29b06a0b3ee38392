// The OMF writer driven through its output-format operations, with the real
// symbol table announcing symbols as the passes would.  Every file is read
// back by the test-side OMF reader; the expected dumps follow from the OMF
// record layouts and the writer's rules (record order, 1024-byte records,
// fixup methods), worked out by hand.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "frontend/symtab.h"
#include "output/obj/obj.h"
#include "tests/obj/omf_reader.h"
#include "tests/support/report_log.h"
#include "tests/support/temp_path.h"

using report_log::record_report;
using report_log::reports;

// The tests assemble small modules by hand: sections, directives and symbols go to the writer and
// the symbol table, output follows, and finish() turns the file into a text dump that is compared
// with the expected records. Diagnostics gather in the shared reports vector and are compared in
// the order they were raised. The symbol table, settings, segment numbers and writer are all
// global state, so start() puts them back before each module, and a test may call it again for
// another one. The two strings here are the records that open a dump when names are not put in
// upper case.
static const std::string header =
    "80 THEADR \"case.asm\"\n"
    "88 COMENT 00:00 translator \"The Harnoly Assembler 0.98.36\"\n";
// Present in a module unless it has an entry point and debug information is off;
// LinkPassCommentAndEntryPoint goes through the four combinations.
static const std::string link_pass = "88 COMENT 40:A2 01\n";

// Splits a dump into lines without their newlines. The text has to end with a newline, and an
// empty text gives no lines.
static std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The lines of a dump that begin with prefix.
static std::vector<std::string> grep(const std::string& dump, const std::string& prefix) {
  // The match is at the start of the line and keeps file order. Detail lines are indented by two
  // blanks, so "9" picks record headers while "  5 " picks entries numbered 5; the blank after the
  // number keeps 50 out.
  std::vector<std::string> out;
  for (const std::string& l : lines_of(dump))
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Holds one module under construction and the helpers that feed it. The output format is a shared
// object, not a copy, so what a test does to it lasts until the next start(). The evaluator is
// given the address of location, which is why that is a member and not a local of start().
class ObjTest : public ::testing::Test {
 protected:
  out_format* fmt = obj_output_format();
  std::string path = test_temp_path("obj_writer_test.obj");
  asm_location location;
  int32_t default_segment = 0;

  void SetUp() override { start(); }
  // start() also closes the symbol table before opening it, so a test that builds several modules
  // does not need to do so between them.
  void TearDown() override { symtab_close(); }

  // A fresh run: symbol table, segment numbers and the writer; debug is
  // -g, known to the writer from the start as in a run.
  void start(bool borland = true, int debug = 0) {
    symtab_close();
    // The reset has to come before the debug setting, which it would otherwise overwrite.
    settings_reset();
    settings.debug_info_wanted = debug;
    reports.clear();
    corelib_set_report(record_report);
    seg_reset();
    pass_stage = 1;
    symtab_open();
    location.known = 1;
    eval_set_context(fmt, symbol_value, &location);
    // Entry 0 of the table is the Borland format and entry 1 the null one, as
    // ObjFormat.RecordAndMacros checks. The choice is made before fmt_init, so the writer starts
    // with it.
    fmt->current_debug = fmt->debug_formats[borland ? 0 : 1];
    char out_name[FILE_NAME_MAX] = "";
    // The name "case.asm" given here is what later appears in the THEADR record. The call is
    // therefore needed although the test writes to a path of its own and uses the derived
    // "case.obj" only for the check.
    fmt->fmt_output_name("case.asm", out_name, record_report);
    EXPECT_STREQ(out_name, "case.obj");
    FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion leaves only the function it stands in, which must return void; here it
    // keeps a null file from reaching fmt_init.
    ASSERT_NE(f, nullptr);
    // From here on the writer has the file. The fixture keeps no handle and reads the result back
    // by path once fmt_finish has returned.
    fmt->fmt_init(f, record_report, symbol_define, expr_evaluate);
    int bits = 0;
    // A null name asks for the default segment and yields its number and 16-bit mode. No segment
    // is written for it unless something uses it.
    default_segment = fmt->fmt_section(nullptr, 1, &bits);
    EXPECT_EQ(bits, 16);
  }

  // Takes a name followed by attributes, as in a section directive, and returns the segment
  // number. The number plus one stands for the segment's base. The format takes a mutable buffer,
  // so the text is copied first.
  int32_t section(const std::string& text, int pass = 1, int* bits = nullptr) {
    std::string copy = text;
    // Receives the bit size when the caller does not ask for it, so that the format has a place to
    // write to in either case.
    int b = 0;
    return fmt->fmt_section(copy.data(), pass, bits ? bits : &b);
  }
  // Returns 1 for a directive the format knows, even when its arguments are wrong or the pass is
  // not the first, and 0 for one it does not know. Both strings are copied because the format
  // takes mutable text.
  int directive(const char* name, const std::string& value, int pass = 1) {
    std::string n = name, v = value;
    return fmt->fmt_directive(n.data(), v.data(), pass);
  }
  void label(const char* name, int32_t segment, int32_t offset) {
    symbol_define(name, segment, offset, nullptr, 1, 0, fmt, record_report);
  }
  // The mark has to come before the definition, because the writer hears of the symbol when it is
  // defined. A label defined without the mark gives no PUBDEF entry.
  void global(const char* name, int32_t segment, int32_t offset,
              const char* special = nullptr) {
    symbol_mark_global(name, special, record_report);
    label(name, segment, offset);
  }
  // Each external gets a segment number of its own and is defined at offset 0 of it. Fixups name
  // the external through that number, and the number plus one asks for its base.
  int32_t external(const char* name, const char* special = nullptr) {
    symbol_mark_global(name, special, record_report);
    int32_t segment = seg_alloc();
    symbol_define(name, segment, 0, nullptr, 0, 1, fmt, record_report);
    return segment;
  }
  // Like an external, a common variable is known by a fresh segment number, but its size takes the
  // place of an offset.
  int32_t common(const char* name, int32_t size, const char* special = nullptr) {
    int32_t segment = seg_alloc();
    symbol_define_common(name, segment, size, special, fmt, record_report);
    return segment;
  }
  // NO_SEG for both target and WRT means plain bytes, for which no fixup is written.
  void raw(int32_t segto, std::vector<uint8_t> b) {
    fmt->fmt_output(segto, b.data(), OUT_RAWDATA | static_cast<uint32_t>(b.size()),
                    NO_SEG, NO_SEG);
  }
  // The value of the bytes is of no interest; tests use this to reach a given size or record
  // boundary.
  void fill(int32_t segto, uint32_t n) {
    std::vector<uint8_t> b(n, 0xCC);
    raw(segto, b);
  }
  // The value is stored in the field and the target goes into a fixup for it. Width is 2 or 4 for
  // the fields the format accepts. With no wrt the writer picks the frame from the target, such as
  // the group that holds it.
  void addr(int32_t segto, int32_t value, uint32_t width, int32_t target,
            int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, OUT_ADDR | width, target, wrt);
  }
  // The low part of the type word is here the distance from the start of the field to the end of
  // the instruction, while the field's width comes from the kind. The tests pass 2 with
  // OUT_REL2ADR and 4 with OUT_REL4ADR, so the field ends the instruction and the value is stored
  // unchanged.
  void rel(int32_t segto, uint32_t kind, int32_t value, uint32_t to_end,
           int32_t target, int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, kind | to_end, target, wrt);
  }
  // Moves the segment's offset on without data. The gap shows up in the segment length and in the
  // offset of the next data record.
  void resv(int32_t segto, uint32_t n) {
    fmt->fmt_output(segto, nullptr, OUT_RESV | n, NO_SEG, NO_SEG);
  }

  // Ends the module and returns its dump, so it comes once per start(). Any test that calls it
  // also checks that the file is well formed; if the reader refuses it, the failure shows the
  // error and the dump so far. Passing false leaves the data bytes out, which keeps dumps of large
  // segments short.
  std::string finish(bool data = true) {
    fmt->fmt_finish(settings.debug_info_wanted);
    bool ok = false;
    std::vector<uint8_t> file = read_binary_file(path, &ok);
    EXPECT_TRUE(ok);
    std::string dump, error;
    omf_dump_options options;
    options.data = data;
    EXPECT_TRUE(omf_dump(file, options, dump, error)) << error << "\n" << dump;
    return dump;
  }
};


// Builds the 16-bit form of the line, type 98. Callers that expect the 32-bit record write 99 out
// in full or change the second character. The index counts from 1.
static std::string segdef(int index, const std::string& name, const std::string& rest) {
  return "98 SEGDEF " + std::to_string(index) + " \"" + name + "\" " + rest;
}
// Attributes of a segment declared with none. The string ends in a blank so that the length can be
// added directly.
static const std::string plain = "class=\"\" overlay=\"\" align=byte combine=public use16 ";

// ---------------------------------------------------------------------------
// Modules, segments and the default segment

TEST_F(ObjTest, EmptyModuleHasOnlyTheFrame) {
  // Name 1 is the empty string even in an empty module, so the first real name in the other dumps
  // is number 2. The default segment is not there because nothing used it.
  EXPECT_EQ(finish(), header + "96 LNAMES\n  1 \"\"\n" + link_pass + "8A MODEND non-main\n");
  EXPECT_TRUE(reports.empty());
}

TEST_F(ObjTest, DefaultSegmentComesWithTheFirstOutputLabelOrLine) {
  const std::string names = "96 LNAMES\n  1 \"\"\n  2 \"__VEKTDEFSEG\"\n";
  raw(default_segment, {0x90});
  EXPECT_EQ(finish(), header + names + segdef(1, "__VEKTDEFSEG", plain) +
                          "length=0x0001\n" + link_pass +
                          "A0 LEDATA segment=1 \"__VEKTDEFSEG\" offset=0x0000 length=1\n"
                          "  90\n"
                          "8A MODEND non-main\n");

  // A second module starts from nothing, so the data byte above has no part in it: a label alone
  // is enough to create the segment, with length 0.
  start();
  label("here", default_segment, 0);
  EXPECT_EQ(finish(), header + names + segdef(1, "__VEKTDEFSEG", plain) +
                          "length=0x0000\n" + link_pass + "8A MODEND non-main\n");

  start();
  // Debug information is off in this module, yet the line event still brings the segment into
  // being.
  fmt->current_debug->dbg_line("case.asm", 1, default_segment);
  EXPECT_EQ(grep(finish(), "98 SEGDEF"),
            std::vector<std::string>{segdef(1, "__VEKTDEFSEG", plain) + "length=0x0000"});
  EXPECT_TRUE(reports.empty());
}

TEST_F(ObjTest, LeadingDotsAreDroppedFromSegmentNamesButNotFromGroupEntries) {
  int32_t text = section(".text");
  // With nothing output yet, the first named section takes over the number handed out for the
  // default segment. That is why the dump has one segment and no "__VEKTDEFSEG".
  EXPECT_EQ(text, default_segment);
  EXPECT_EQ(section("text"), text);
  EXPECT_EQ(section("..text"), text);
  // The segment was stored as "text", and the entry is looked up as it is written, so ".text"
  // matches nothing and the group stays empty. In the next line the dot is on the group's own
  // name, where it is dropped, and the entry "text" is found.
  directive("group", "grp .text");
  directive("group", ".g2 text");
  EXPECT_EQ(finish(), header +
                          "96 LNAMES\n  1 \"\"\n  2 \"text\"\n  3 \"grp\"\n  4 \"g2\"\n" +
                          segdef(1, "text", plain) + "length=0x0000\n"
                          "9A GRPDEF 1 \"grp\"\n"
                          "9A GRPDEF 2 \"g2\"\n"
                          "  segment 1 \"text\"\n" +
                          link_pass + "8A MODEND non-main\n");
  EXPECT_EQ(reports, std::vector<std::string>{
                          "error: group `grp' contains undefined segment `.text'"});
}

TEST_F(ObjTest, SegmentAttributes) {
  struct attribute_case {
    const char* attributes;
    const char* segdef_rest;  // after the name
    const char* diagnostic;   // or ""
  };
  // The alignments written as asked are 2, 4, 16, 256 and 4096. Other powers of two go up to the
  // next of these with a warning: 8 to 16, 64 to 256, 1024 to 4096. A value such as 3 is an error
  // and leaves byte alignment. Attribute names ignore letter case, a later one overrides an
  // earlier one (use32 USE16 gives use16), and an unknown word is passed over in silence.
  const attribute_case cases[] = {
      {"align=8", "class=\"\" overlay=\"\" align=para combine=public use16",
       "warning: OBJ format does not support alignment of 8: rounding up to 16"},
      {"align=3", "class=\"\" overlay=\"\" align=byte combine=public use16",
       "error: invalid alignment value 3"},
      {"align=4096", "class=\"\" overlay=\"\" align=4k combine=public use16", ""},
      {"ALIGN=64", "class=\"\" overlay=\"\" align=page combine=public use16",
       "warning: OBJ format does not support alignment of 64: rounding up to 256"},
      {"align=1024", "class=\"\" overlay=\"\" align=4k combine=public use16",
       "warning: OBJ format does not support alignment of 1024: rounding up to 4096"},
      {"align=2", "class=\"\" overlay=\"\" align=word combine=public use16", ""},
      {"align=4", "class=\"\" overlay=\"\" align=dword combine=public use16", ""},
      {"align=16", "class=\"\" overlay=\"\" align=para combine=public use16", ""},
      {"align=0x100", "class=\"\" overlay=\"\" align=page combine=public use16", ""},
      {"align=x", "class=\"\" overlay=\"\" align=byte combine=public use16",
       "error: segment alignment should be numeric"},
      {"absolute=0x1234",
       "class=\"\" overlay=\"\" align=absolute frame=0x1234 offset=0 combine=public use16", ""},
      {"absolute=zz",
       "class=\"\" overlay=\"\" align=absolute frame=0x0000 offset=0 combine=public use16",
       "error: argument to `absolute' segment attribute should be numeric"},
      {"private class=CODE overlay=OV",
       "class=\"CODE\" overlay=\"OV\" align=byte combine=private use16", ""},
      {"stack use32", "class=\"\" overlay=\"\" align=byte combine=stack use32", ""},
      {"common", "class=\"\" overlay=\"\" align=byte combine=common use16", ""},
      {"use32 USE16 Public bogus", "class=\"\" overlay=\"\" align=byte combine=public use16", ""},
  };
  std::vector<std::string> expected_segdefs, expected_reports;
  int index = 0;
  for (const attribute_case& c : cases) {
    ++index;
    // A new name for each case keeps it from being a redeclaration, which would ignore the
    // attributes. The running number is also the expected SEGDEF index.
    std::string name = "s" + std::to_string(index);
    int bits = 0;
    section(name + " " + c.attributes, 1, &bits);
    // The expected bit size is taken from the expected record text, so the table needs no extra
    // column for it.
    EXPECT_EQ(bits, std::string(c.segdef_rest).find("use32") != std::string::npos ? 32 : 16)
        << c.attributes;
    std::string expected = segdef(index, name, c.segdef_rest) + " length=0x0000";
    // A 4096-byte page is only written in the 32-bit record.
    if (expected.find("align=4k") != std::string::npos) expected[1] = '9';
    expected_segdefs.push_back(expected);
    if (*c.diagnostic) expected_reports.push_back(c.diagnostic);
  }
  // Attributes on a segment seen before count only in the first pass.
  section("s1 align=16", 1);
  // The three calls together must give exactly one warning: attributes count against a
  // redeclaration in pass 1, not in pass 2, and a bare name is accepted in either.
  section("s1 align=16", 2);
  section("s1", 1);
  expected_reports.push_back(
      "warning: segment attributes specified on redeclaration of segment: ignoring");
  std::vector<std::string> segdefs;
  // The comparison skips the record type, so both 98 and 99 records are collected, in file order.
  for (const std::string& l : lines_of(finish()))
    if (l.compare(2, 7, " SEGDEF") == 0) segdefs.push_back(l);
  EXPECT_EQ(segdefs, expected_segdefs);
  EXPECT_EQ(reports, expected_reports);
}

TEST_F(ObjTest, GroupsResolveLaterSegmentsAndKeepTheFirstGroup) {
  // Neither segment exists yet, so the group keeps the names and takes in each segment when it is
  // declared. The members therefore come out as a, b, in order of declaration, although the
  // directive lists b first.
  directive("group", "g b a");
  int32_t a = section("a");
  section("b");
  // Segment a is listed in both groups, but the first one remains its frame: the public symbol pa
  // below is written with group 1, not 2.
  directive("group", "g2 a");
  // The repeated name is refused and uses up neither a group number nor a name index, so g2 stays
  // group 2.
  directive("group", "g");
  EXPECT_EQ(directive("group", "late", 2), 1);  // groups are made in pass 1
  global("pa", a, 1);
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "warning: segment `a' is already part of a group: first one takes precedence",
                "error: group `g' defined twice"}));
  std::string dump = finish();
  EXPECT_NE(dump.find("9A GRPDEF 1 \"g\"\n"
                      "  segment 1 \"a\"\n"
                      "  segment 2 \"b\"\n"
                      "9A GRPDEF 2 \"g2\"\n"
                      "  segment 1 \"a\"\n"
                      "90 PUBDEF group=1 \"g\" segment=1 \"a\"\n"),
            std::string::npos)
      << dump;
  // Names: "", a, b, g, g2; the second g made no group.
  EXPECT_EQ(grep(dump, "  5 "), std::vector<std::string>{"  5 \"g2\""});
  EXPECT_TRUE(grep(dump, "  6 ").empty());
}

TEST_F(ObjTest, FlatSegmentsTakeTheFlatGroupAsTheirFrame) {
  int bits = 0;
  int32_t code = section("code flat use32", 1, &bits);
  EXPECT_EQ(bits, 32);
  int32_t flat = 0, offset = 0;
  // Declaring a flat segment has made FLAT known as a symbol, whose segment number is the group's
  // base. The next check needs that number, hence the fatal assertion.
  ASSERT_TRUE(symbol_value("FLAT", &flat, &offset));
  // The base of a flat segment is the FLAT group and not the segment itself. In the dump this
  // gives the fixup and the public symbol FLAT as their frame, although the GRPDEF record lists no
  // members.
  EXPECT_EQ(fmt->fmt_base_segment(code + 1), flat);
  int32_t data = section("data flat use32");
  global("entry", code, 0);
  addr(code, 0, 4, data);
  EXPECT_EQ(finish(),
            header + "96 LNAMES\n  1 \"\"\n  2 \"code\"\n  3 \"data\"\n  4 \"FLAT\"\n" +
                "98 SEGDEF 1 \"code\" class=\"\" overlay=\"\" align=byte combine=public use32 "
                "length=0x0004\n"
                "98 SEGDEF 2 \"data\" class=\"\" overlay=\"\" align=byte combine=public use32 "
                "length=0x0000\n"
                "9A GRPDEF 1 \"FLAT\"\n"
                "90 PUBDEF group=1 \"FLAT\" segment=1 \"code\"\n"
                "  \"entry\" offset=0x0000 type=0\n" +
                link_pass +
                "A0 LEDATA segment=1 \"code\" offset=0x0000 length=4\n"
                "  00 00 00 00\n"
                "9C FIXUPP\n"
                "  at 0x000 offset32 seg-rel frame=group 1 \"FLAT\" target=segment 2 \"data\"\n"
                "8A MODEND non-main\n");
  EXPECT_TRUE(reports.empty()) << reports[0];
}

// LEDATA lines for n bytes from offset 0 on: 1021 data bytes per record
// while the offset fits 16 bits (3 header bytes), 1019 after (5 bytes).
static std::vector<std::string> ledata_lines(int index, const std::string& name, uint32_t n) {
  std::vector<std::string> out;
  for (uint32_t off = 0; off < n;) {
    // The choice depends on where a record begins, not where it ends. The 65th record begins at 64
    // * 1021 = 65344, so it is still the 16-bit kind although its 1021 bytes can run past 0xFFFF.
    uint32_t room = off > 0xFFFF ? 1019 : 1021;
    uint32_t len = n - off < room ? n - off : room;
    char line[128];
    std::snprintf(line, sizeof line, "%s LEDATA segment=%d \"%s\" offset=0x%04X length=%u",
                  off > 0xFFFF ? "A1" : "A0", index, name.c_str(), off, len);
    out.push_back(line);
    off += len;
  }
  return out;
}

TEST_F(ObjTest, LargeSegmentsSwitchToThirtyTwoBitRecordsOnlyWhenNeeded) {
  int32_t big = section("big");
  // 16 * 4096 is exactly 0x10000, one more than a 16-bit length can hold. The 16-bit SEGDEF marks
  // this with its "big" flag, so no 32-bit record is needed; a use32 segment of the same size gets
  // type 99.
  for (int i = 0; i < 16; ++i) fill(big, 4096);
  int32_t huge = section("huge");
  for (int i = 0; i < 7; ++i) fill(huge, 10000);
  global("lo", huge, 0x10);
  // The offset needs more than 16 bits, so this symbol goes into a 32-bit PUBDEF (91) apart from
  // "lo", which stays in a 16-bit one (90).
  global("hi", huge, 0x10005);
  int32_t wide = section("wide use32");
  fill(wide, 0x10000);

  std::string dump = finish(false);
  // Record types that begin with 9 cover names, segments and publics here, as there are no groups
  // or fixups. LNAMES comes first and is dropped after the check.
  std::vector<std::string> definitions = grep(dump, "9");
  ASSERT_EQ(definitions.at(0), "96 LNAMES");
  definitions.erase(definitions.begin());
  EXPECT_EQ(definitions,
            (std::vector<std::string>{
                segdef(1, "big", plain) + "length=0x10000 big",
                "99 SEGDEF 2 \"huge\" " + plain + "length=0x11170",
                "99 SEGDEF 3 \"wide\" class=\"\" overlay=\"\" align=byte combine=public use32 "
                "length=0x10000",
                "90 PUBDEF group=0 segment=2 \"huge\"",
                "91 PUBDEF group=0 segment=2 \"huge\""}));
  // Entries of PUBDEF start with a quoted name right after the indent, while LNAMES entries start
  // with a number, so this prefix picks the publics.
  EXPECT_EQ(grep(dump, "  \""), (std::vector<std::string>{"  \"lo\" offset=0x0010 type=0",
                                                        "  \"hi\" offset=0x10005 type=0"}));
  std::vector<std::string> expected = ledata_lines(1, "big", 65536);
  for (const std::string& l : ledata_lines(2, "huge", 70000)) expected.push_back(l);
  for (const std::string& l : ledata_lines(3, "wide", 65536)) expected.push_back(l);
  EXPECT_EQ(grep(dump, "A"), expected);
  // 65536 bytes are 64 records of 1021 and one of 192. For 70000 bytes, 65 records of 1021 cover
  // 66365, and the 3635 left need four more of up to 1019, which makes 69.
  EXPECT_EQ(expected.size(), 65u + 69u + 65u);
}

TEST_F(ObjTest, AFieldNeverStraddlesTwoDataRecords) {
  int32_t code = section("code");
  int32_t data = section("data");
  // Leaves room for one byte in a record that holds 1021. The four-byte field does not fit, so the
  // record is closed at 1020 and the field opens the next one at 0x3FC.
  fill(code, 1020);
  addr(code, 0x1234, 4, data);
  // The field ends at 0x400, and ten reserved bytes move the offset to 0x40A. A data record holds
  // one unbroken run, so the two bytes that follow need a new one.
  resv(code, 10);
  raw(code, {0xAA, 0xBB});
  std::string dump = finish();
  EXPECT_EQ(grep(dump, "A0"),
            (std::vector<std::string>{
                "A0 LEDATA segment=1 \"code\" offset=0x0000 length=1020",
                "A0 LEDATA segment=1 \"code\" offset=0x03FC length=4",
                "A0 LEDATA segment=1 \"code\" offset=0x040A length=2"}));
  // Fixup positions count from the start of the data record they follow, so the field is at 0x000
  // here and not at 0x3FC. The FIXUPP has to stand right after that record and before the next
  // LEDATA.
  EXPECT_NE(dump.find("A0 LEDATA segment=1 \"code\" offset=0x03FC length=4\n"
                      "  34 12 00 00\n"
                      "9C FIXUPP\n"
                      "  at 0x000 offset32 seg-rel frame=target target=segment 2 \"data\"\n"
                      "A0 LEDATA segment=1 \"code\" offset=0x040A length=2\n"
                      "  AA BB\n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(grep(dump, "9C").size(), 1u);
  EXPECT_EQ(grep(dump, "98 SEGDEF 1"),
            std::vector<std::string>{segdef(1, "code", plain) + "length=0x040C"});
}

TEST_F(ObjTest, ManySegmentsUseTwoByteIndicesAndContinueLNAMES) {
  std::vector<int32_t> segs;
  // An index above 127 takes two bytes in OMF, and 200 segments put both forms into one file.
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "segment%03d", i);
    segs.push_back(section(name));
  }
  // segs counts from 0 and the file from 1, so segs[150] is segment 151, named "segment150".
  addr(segs[0], 0, 2, segs[150]);
  raw(segs[199], {1, 2});
  global("p", segs[199], 1);
  std::string dump = finish();
  // Each name takes 11 bytes, a length and 10 characters. The first record holds the one-byte
  // empty name and 93 more, 1 + 93 * 11 = 1024, so it ends with entry 94. Another 93 fill the
  // second record and the last 14 need a third.
  EXPECT_EQ(grep(dump, "96 LNAMES").size(), 3u);
  EXPECT_EQ(grep(dump, "  94 "), std::vector<std::string>{"  94 \"segment092\""});
  EXPECT_EQ(grep(dump, "  95 "), std::vector<std::string>{"  95 \"segment093\""});
  EXPECT_EQ(grep(dump, "98 SEGDEF 200 "),
            std::vector<std::string>{segdef(200, "segment199", plain) + "length=0x0002"});
  EXPECT_EQ(grep(dump, "  at "),
            std::vector<std::string>{
                "  at 0x000 offset16 seg-rel frame=target target=segment 151 \"segment150\""});
  EXPECT_EQ(grep(dump, "90 PUBDEF"),
            std::vector<std::string>{"90 PUBDEF group=0 segment=200 \"segment199\""});
  EXPECT_EQ(grep(dump, "A0 LEDATA segment=200"),
            std::vector<std::string>{
                "A0 LEDATA segment=200 \"segment199\" offset=0x0000 length=2"});
}

// ---------------------------------------------------------------------------
// Fixups

TEST_F(ObjTest, FixupTargetAndFrameMethods) {
  int32_t code = section("code");
  int32_t data = section("data");
  int32_t other = section("other");
  directive("group", "dgroup data");
  int32_t dgroup = 0, offset = 0;
  // A group's name is a symbol whose segment number stands for the group's base. Used as a target
  // it gives a base fixup on the group, and as WRT it makes the group the frame.
  ASSERT_TRUE(symbol_value("dgroup", &dgroup, &offset));  // the group's base
  int32_t ext = external("ext");
  // The special text sets a default frame, used where an address names no WRT of its own.
  int32_t extw = external("extw", "wrt dgroup");
  int32_t exts = external("exts", "wrt other");

  // The first eleven fields are two bytes wide, so they stand at 0x00 to 0x14. The two four-byte
  // fields follow at 0x16 and 0x1A, for a total of 30. Of these two only the self-relative one
  // needs the 32-bit FIXUPP (9D).
  addr(code, 4, 2, data);                       // segment in a group
  addr(code, 0, 2, other);                      // segment in no group
  addr(code, 0, 2, ext);                        // external, no default WRT
  addr(code, 0, 2, extw);                       // default WRT group
  addr(code, 0, 2, exts);                       // default WRT segment
  // The number plus one asks for the segment value itself, so the fixup is of kind "base" and not
  // "offset16".
  addr(code, 0, 2, data + 1);                   // segment base
  addr(code, 0, 2, dgroup);                     // group base
  rel(code, OUT_REL2ADR, 0, 2, ext);            // self-relative
  addr(code, 0, 2, other, dgroup);              // WRT group
  // A WRT segment is named by its base number, other + 1, and becomes the frame while the external
  // stays the target.
  addr(code, 0, 2, ext, other + 1);             // WRT segment
  addr(code, 0, 2, data, ext);                  // WRT external
  addr(code, 8, 4, other);                      // 32-bit offset
  rel(code, OUT_REL4ADR, 0x10, 4, data);        // 32-bit self-relative
  EXPECT_EQ(finish(), header +
                          "96 LNAMES\n  1 \"\"\n  2 \"code\"\n  3 \"data\"\n  4 \"other\"\n"
                          "  5 \"dgroup\"\n" +
                          segdef(1, "code", plain) + "length=0x001E\n" +
                          segdef(2, "data", plain) + "length=0x0000\n" +
                          segdef(3, "other", plain) + "length=0x0000\n" +
                          "9A GRPDEF 1 \"dgroup\"\n"
                          "  segment 2 \"data\"\n"
                          "8C EXTDEF\n"
                          "  1 \"ext\" type=0\n"
                          "  2 \"extw\" type=0\n"
                          "  3 \"exts\" type=0\n" +
                          link_pass +
                          "A0 LEDATA segment=1 \"code\" offset=0x0000 length=30\n"
                          "  04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                          "  00 00 00 00 00 00 08 00 00 00 10 00 00 00\n"
                          "9C FIXUPP\n"
                          "  at 0x000 offset16 seg-rel frame=group 1 \"dgroup\" target=segment 2 \"data\"\n"
                          "  at 0x002 offset16 seg-rel frame=target target=segment 3 \"other\"\n"
                          "  at 0x004 offset16 seg-rel frame=target target=external 1 \"ext\"\n"
                          "  at 0x006 offset16 seg-rel frame=group 1 \"dgroup\" target=external 2 \"extw\"\n"
                          "  at 0x008 offset16 seg-rel frame=segment 3 \"other\" target=external 3 \"exts\"\n"
                          "  at 0x00A base seg-rel frame=target target=segment 2 \"data\"\n"
                          "  at 0x00C base seg-rel frame=target target=group 1 \"dgroup\"\n"
                          "  at 0x00E offset16 self-rel frame=target target=external 1 \"ext\"\n"
                          "  at 0x010 offset16 seg-rel frame=group 1 \"dgroup\" target=segment 3 \"other\"\n"
                          "  at 0x012 offset16 seg-rel frame=segment 3 \"other\" target=external 1 \"ext\"\n"
                          "  at 0x014 offset16 seg-rel frame=external 1 \"ext\" target=segment 2 \"data\"\n"
                          "  at 0x016 offset32 seg-rel frame=target target=segment 3 \"other\"\n"
                          "9D FIXUPP\n"
                          "  at 0x01A offset32 self-rel frame=group 1 \"dgroup\" target=segment 2 \"data\"\n"
                          "8A MODEND non-main\n");
  EXPECT_TRUE(reports.empty()) << reports[0];
}

TEST_F(ObjTest, ExternalWrtAGroupDeclaredLater) {
  // The group does not exist yet, so the external keeps the name and its base is NO_SEG. Once
  // dgroup is declared the same question is answered with the group's base, with no further word
  // about foo.
  int32_t foo = external("foo", "wrt dgroup");
  // Nothing by this name is ever declared. That is reported as an error, and the fixup falls back
  // to the target as its own frame.
  int32_t bar = external("bar", "wrt nowhere");
  int32_t code = section("code");
  EXPECT_EQ(fmt->fmt_base_segment(foo + 1), NO_SEG);
  section("data");
  directive("group", "dgroup data");
  int32_t dgroup = 0, offset = 0;
  ASSERT_TRUE(symbol_value("dgroup", &dgroup, &offset));
  EXPECT_EQ(fmt->fmt_base_segment(foo + 1), dgroup);
  addr(code, 0, 2, foo);
  addr(code, 0, 2, bar);
  EXPECT_EQ(grep(finish(), "  at "),
            (std::vector<std::string>{
                "  at 0x000 offset16 seg-rel frame=group 1 \"dgroup\" target=external 1 \"foo\"",
                "  at 0x002 offset16 seg-rel frame=target target=external 2 \"bar\""}));
  EXPECT_EQ(reports, std::vector<std::string>{
                          "error: default WRT specification for external `bar' unresolved"});
}

TEST_F(ObjTest, SegmentBases) {
  int32_t code = section("code");
  int32_t data = section("data");
  directive("group", "dgroup data");
  // A segment at a fixed frame has a known base, so the answer below is a constant, ABS_FRAME_BIT
  // + 0x40, and not a segment number.
  int32_t fixed = section("fixed absolute=0x40");
  int32_t dgroup = 0, offset = 0;
  ASSERT_TRUE(symbol_value("dgroup", &dgroup, &offset));
  int32_t ext = external("ext");
  int32_t extw = external("extw", "wrt dgroup");
  int32_t exts = external("exts", "wrt code");
  int32_t extp = external("extp", "wrt later");
  EXPECT_EQ(fmt->fmt_base_segment(code + 1), code + 1);
  // Belonging to a group changes the base: data answers with dgroup, while code, in no group,
  // answers with its own number.
  EXPECT_EQ(fmt->fmt_base_segment(data + 1), dgroup);
  EXPECT_EQ(fmt->fmt_base_segment(fixed + 1), ABS_FRAME_BIT + 0x40);
  EXPECT_EQ(fmt->fmt_base_segment(ext + 1), ext + 1);
  // The default WRT decides the base of an external. Without one, as for ext, the external is its
  // own base.
  EXPECT_EQ(fmt->fmt_base_segment(extw + 1), dgroup);
  EXPECT_EQ(fmt->fmt_base_segment(exts + 1), code + 1);
  EXPECT_EQ(fmt->fmt_base_segment(extp + 1), NO_SEG);
  // The section is declared after the external that refers to it, and from then on the base of
  // extp is known.
  int32_t later = section("later");
  EXPECT_EQ(fmt->fmt_base_segment(extp + 1), later + 1);
  // A number that belongs to no segment or external comes back as it was given.
  EXPECT_EQ(fmt->fmt_base_segment(1001), 1001);  // nothing known
  finish();
  EXPECT_TRUE(reports.empty());
}

TEST_F(ObjTest, OutputErrorsLeaveAWellFormedFile) {
  int32_t code = section("code");
  int32_t other = section("other");
  // Refused fields still take up their bytes, so later offsets stay right: 1 + 2 + 2 + 4 + 2 = 11.
  // The first is one zero byte, and the relative field after it still holds its value 5.
  addr(code, 0, 1, other);
  rel(code, OUT_REL2ADR, 5, 2, NO_SEG);
  addr(code, 0, 2, ABS_FRAME_BIT | 0x1234);
  // The error is reported, but the field is written with all four bytes and a 16-bit base fixup at
  // 0x005.
  addr(code, 0x10, 4, other + 1);
  // Only the far-absolute frame is refused. The address keeps its fixup at 0x009, with the target
  // as the frame.
  addr(code, 0, 2, other, ABS_FRAME_BIT | 5);
  raw(NO_SEG, {1});
  // Reserving space outside a segment is accepted without a word; the one report about [ABSOLUTE]
  // comes from the data byte above.
  resv(NO_SEG, 4);
  global("g", code, 0, "function");
  // Goes straight to the format, past the symbol table. An unknown name beginning with two dots is
  // an error, while the "..@" form in the next line is accepted.
  fmt->fmt_symbol("..bogus", code, 0, 0, nullptr);
  label("..@fine", code, 0);
  std::string dump = finish();
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "error: `obj' output driver does not support one-byte relocations",
                "error: relative call to absolute address not supported by OBJ format",
                "error: far-absolute relocations not supported by OBJ format",
                "error: OBJ format cannot handle complex dword-size segment base references",
                "error: far-absolute relocations not supported by OBJ format",
                "error: attempt to assemble code in [ABSOLUTE] space",
                "error: OBJ supports no special symbol features for this symbol type",
                "error: unrecognised special symbol `..bogus'"}));
  EXPECT_NE(dump.find("A0 LEDATA segment=1 \"code\" offset=0x0000 length=11\n"
                      "  00 05 00 00 00 10 00 00 00 00 00\n"
                      "9C FIXUPP\n"
                      "  at 0x005 base seg-rel frame=target target=segment 2 \"other\"\n"
                      "  at 0x009 offset16 seg-rel frame=target target=segment 2 \"other\"\n"
                      "8A"),
            std::string::npos)
      << dump;
}

// ---------------------------------------------------------------------------
// Symbols

TEST_F(ObjTest, PublicsPerSegmentAndAbsolute) {
  int32_t code = section("code");
  directive("group", "grp code");
  global("pc", code, 2);
  // Not marked global, so it must be missing from the dump.
  label("local", code, 3);
  // An absolute symbol is placed by its segment argument: NO_SEG gives frame 0, and ABS_FRAME_BIT
  // with a number gives that number as the frame.
  auto absolute = [&](const char* name, int32_t segment, int32_t value) {
    symbol_mark_global(name, nullptr, record_report);
    symbol_define(name, segment, value, nullptr, 0, 0, fmt, record_report);
  };
  absolute("five", NO_SEG, 5);
  absolute("bar", ABS_FRAME_BIT | 0x1000, 0x20);
  absolute("baz", ABS_FRAME_BIT | 0x1000, 0x30);
  // Symbols keep the order in which they were defined, and only neighbours with the same frame
  // share a record. bar and baz share one, but qux has frame 0 again after them and opens a new
  // record instead of joining "five".
  absolute("qux", NO_SEG, 7);
  EXPECT_EQ(finish(), header + "96 LNAMES\n  1 \"\"\n  2 \"code\"\n  3 \"grp\"\n" +
                          segdef(1, "code", plain) + "length=0x0000\n" +
                          "9A GRPDEF 1 \"grp\"\n"
                          "  segment 1 \"code\"\n"
                          "90 PUBDEF group=1 \"grp\" segment=1 \"code\"\n"
                          "  \"pc\" offset=0x0002 type=0\n"
                          "90 PUBDEF group=0 segment=0 frame=0x0000\n"
                          "  \"five\" offset=0x0005 type=0\n"
                          "90 PUBDEF group=0 segment=0 frame=0x1000\n"
                          "  \"bar\" offset=0x0020 type=0\n"
                          "  \"baz\" offset=0x0030 type=0\n"
                          "90 PUBDEF group=0 segment=0 frame=0x0000\n"
                          "  \"qux\" offset=0x0007 type=0\n" +
                          link_pass + "8A MODEND non-main\n");
  EXPECT_TRUE(reports.empty());
}

TEST_F(ObjTest, CommonForms) {
  // Externals and commons are numbered in one sequence, so the commons take 2 to 7 and e2 gets 8.
  // The change of kind ends the current record, which leaves two EXTDEF records with a COMDEF
  // between them.
  external("e1");
  common("c1", 100);
  common("cn", 100, "near");
  // The number is an element size: 100 bytes become 25 elements of 4. Without it a far variable is
  // counted in single bytes.
  common("c4", 100, "4");
  common("cb", 0x10000, "near");
  common("cf", 0x20000, "far");
  // The colon separates the WRT part from the rest, and both count: the variable is near, and its
  // frame is data. That section is declared two lines later and is found in time, so nothing is
  // reported.
  common("cw", 8, "wrt data:near");
  external("e2");
  section("data");
  std::string dump = finish();
  EXPECT_NE(dump.find("8C EXTDEF\n"
                      "  1 \"e1\" type=0\n"
                      "B0 COMDEF\n"
                      "  2 \"c1\" type=0 far count=100 size=1\n"
                      "  3 \"cn\" type=0 near size=100\n"
                      "  4 \"c4\" type=0 far count=25 size=4\n"
                      "  5 \"cb\" type=0 near size=65536\n"
                      "  6 \"cf\" type=0 far count=131072 size=1\n"
                      "  7 \"cw\" type=0 near size=8\n"
                      "8C EXTDEF\n"
                      "  8 \"e2\" type=0\n"),
            std::string::npos)
      << dump;
  EXPECT_TRUE(reports.empty()) << reports[0];
}

TEST_F(ObjTest, SpecialTextErrors) {
  int32_t code = section("code");
  label("L", code, 0);
  external("x", "far");
  external("y", "4");
  // L is an address within a segment, not a plain number, so it cannot be an element size. The
  // variable is still written, with size 1, and has index 3 because x and y kept their places in
  // spite of their errors.
  common("z", 10, "L");
  external("w", "wrt code");
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "error: `x': `far' keyword may only be applied to common variables\n",
                "error: `y': element-size specifications only apply to common variables",
                "error: cannot use relocatable expression as common-variable element size"}));
  EXPECT_EQ(grep(finish(), "  3 \"z\""),
            std::vector<std::string>{"  3 \"z\" type=0 far count=10 size=1"});
}

TEST_F(ObjTest, ImportAndExportForms) {
  // The third word is optional. Left out, the name in the record is empty; a number gives an
  // import by ordinal, and other text a name different from the internal one.
  directive("import", "foo bar.dll");
  directive("import", "foo2 bar.dll 3");
  directive("import", "foo3 bar.dll Entry");
  // With one name the exported name is filled in and the internal one stays empty. With two, the
  // first is the internal name and the second the exported one.
  directive("export", "myfunc");
  // The flag byte is 0x80 for the ordinal plus 0x40 for resident, C0.
  directive("export", "myfunc MyFunc 5 resident");
  // nodata adds 0x20 to the parameter count 3, which gives 23.
  directive("export", "f g nodata parm=3");
  // The count keeps just its low five bits: 0x25 & 0x1F is 5. Kept whole, it would set the 0x20
  // bit that means nodata.
  directive("export", "h i parm=0x25");
  // Outside pass 1 the directive is recognised but adds no record, so neither "late" line may
  // appear in the dump.
  EXPECT_EQ(directive("import", "late lib.dll", 2), 1);
  EXPECT_EQ(directive("export", "late", 2), 1);
  EXPECT_EQ(directive("import", "onlyone"), 1);
  directive("export", "");
  // An export with a bad qualifier is dropped as a whole; the dump has no record for a and b.
  directive("export", "a b parm=x");
  directive("export", "a b bogus");
  EXPECT_EQ(directive("unknown", "x"), 0);
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "error: `import' directive requires symbol name and library name",
                "error: `export' directive requires export name",
                "error: value `x' for `parm' is non-numeric",
                "error: unrecognised export qualifier `bogus'"}));
  EXPECT_EQ(finish(),
            header +
                "88 COMENT 00:A0 IMPDEF internal=\"foo\" module=\"bar.dll\" name=\"\"\n"
                "88 COMENT 00:A0 IMPDEF internal=\"foo2\" module=\"bar.dll\" ordinal=3\n"
                "88 COMENT 00:A0 IMPDEF internal=\"foo3\" module=\"bar.dll\" name=\"Entry\"\n"
                "88 COMENT 00:A0 EXPDEF flags=00 exported=\"myfunc\" internal=\"\"\n"
                "88 COMENT 00:A0 EXPDEF flags=C0 exported=\"MyFunc\" internal=\"myfunc\" "
                "ordinal=5\n"
                "88 COMENT 00:A0 EXPDEF flags=23 exported=\"g\" internal=\"f\"\n"
                "88 COMENT 00:A0 EXPDEF flags=05 exported=\"i\" internal=\"h\"\n"
                "96 LNAMES\n  1 \"\"\n" +
                link_pass + "8A MODEND non-main\n");
}

TEST_F(ObjTest, UppercaseAppliesToEveryName) {
  // Given after start() has already passed "case.asm" to the format, and the THEADR record still
  // comes out in upper case. The conversion also reaches the translator text, class names, and
  // import module and entry names.
  directive("uppercase", "");
  int32_t code = section("code class=cls");
  global("pub", code, 0);
  external("ext");
  directive("import", "imp lib.dll Name");
  directive("group", "grp code");
  EXPECT_EQ(finish(),
            "80 THEADR \"CASE.ASM\"\n"
            "88 COMENT 00:00 translator \"THE HARNOLY ASSEMBLER 0.98.36\"\n"
            "88 COMENT 00:A0 IMPDEF internal=\"IMP\" module=\"LIB.DLL\" name=\"NAME\"\n"
            "96 LNAMES\n  1 \"\"\n  2 \"CODE\"\n  3 \"CLS\"\n  4 \"GRP\"\n"
            "98 SEGDEF 1 \"CODE\" class=\"CLS\" overlay=\"\" align=byte combine=public use16 "
            "length=0x0000\n"
            "9A GRPDEF 1 \"GRP\"\n"
            "  segment 1 \"CODE\"\n"
            "90 PUBDEF group=1 \"GRP\" segment=1 \"CODE\"\n"
            "  \"PUB\" offset=0x0000 type=0\n"
            "8C EXTDEF\n"
            "  1 \"EXT\" type=0\n" +
                link_pass + "8A MODEND non-main\n");
}

TEST_F(ObjTest, LinkPassCommentAndEntryPoint) {
  struct entry_case {
    bool entry, debug, link_pass;
  };
  // The columns are entry, debug and link_pass. The comment is missing in just one case, an entry
  // point without debug information.
  const entry_case cases[] = {
      {false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}};
  for (const entry_case& c : cases) {
    start(true, c.debug);
    int32_t code = section("code");
    raw(code, {0x90, 0xC3});
    if (c.entry) label("..start", code, 1);
    std::string dump = finish();
    // The expected string is cut by one character because the lines returned by grep have no
    // newline.
    EXPECT_EQ(grep(dump, link_pass.substr(0, link_pass.size() - 1)).size(), c.link_pass ? 1u : 0u)
        << c.entry << c.debug;
    EXPECT_EQ(grep(dump, "8A"),
              std::vector<std::string>{
                  c.entry ? "8A MODEND main start frame=segment 1 \"code\" target=segment 1 "
                            "\"code\" offset=0x0001"
                          : "8A MODEND non-main"});
  }

  start();
  int32_t code = section("code");
  directive("group", "grp code");
  // With the segment in a group, the start address takes the group as its frame while the target
  // is still the segment.
  label("..start", code, 0);
  EXPECT_EQ(grep(finish(), "8A"),
            std::vector<std::string>{"8A MODEND main start frame=group 1 \"grp\" target=segment "
                                     "1 \"code\" offset=0x0000"});

  start();
  int32_t ext = external("ext");
  // Sent straight to the format with the external's number. An entry point must lie in this
  // module, so it is reported and the module ends as one without a main entry.
  fmt->fmt_symbol("..start", ext, 0, 0, nullptr);
  EXPECT_EQ(grep(finish(), "8A"), std::vector<std::string>{"8A MODEND non-main"});
  EXPECT_EQ(reports, std::vector<std::string>{"error: entry point is not in this module"});
}

TEST_F(ObjTest, ThreeHundredExternals) {
  std::vector<int32_t> ext;
  for (int i = 1; i <= 300; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "x%03d", i);
    ext.push_back(external(name));
  }
  int32_t code = section("code");
  addr(code, 0, 2, ext[0]);
  // ext counts from 0, so this is external 128, the first whose index needs two bytes; external 1
  // above needs one.
  addr(code, 0, 2, ext[127]);
  addr(code, 0, 2, ext[299]);
  std::string dump = finish();
  // Six bytes an entry: 170 fill the first record.
  EXPECT_EQ(grep(dump, "8C EXTDEF").size(), 2u);
  std::vector<std::string> expected;
  for (int i = 1; i <= 300; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "  %d \"x%03d\" type=0", i, i);
    expected.push_back(line);
  }
  // Expected are all indented lines of the dump in file order: two names, 300 externals, one line
  // of data and three fixups.
  std::vector<std::string> all = {"  1 \"\"", "  2 \"code\""};
  all.insert(all.end(), expected.begin(), expected.end());
  all.push_back("  00 00 00 00 00 00");
  all.push_back("  at 0x000 offset16 seg-rel frame=target target=external 1 \"x001\"");
  all.push_back("  at 0x002 offset16 seg-rel frame=target target=external 128 \"x128\"");
  all.push_back("  at 0x004 offset16 seg-rel frame=target target=external 300 \"x300\"");
  EXPECT_EQ(grep(dump, "  "), all);
  std::vector<std::string> extdef_lines = lines_of(dump);
  size_t second = 0;
  for (size_t i = 0, seen = 0; i < extdef_lines.size(); ++i)
    if (extdef_lines[i] == "8C EXTDEF" && ++seen == 2) second = i;
  ASSERT_GT(second, 0u);
  // The line just before the second EXTDEF header is the last entry of the first record, which
  // fixes the split at 170.
  EXPECT_EQ(extdef_lines[second - 1], "  170 \"x170\" type=0");
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(ObjTest, NamesLongerThan255CharactersAreRefused) {
  // The length of a name is stored in one byte, so 255 is the most it can say. Lengths 255 and 256
  // test both sides of the limit.
  std::string fits(255, 'n'), too_long(256, 'm'), ext_name(300, 'e');
  section(fits);
  section(too_long);
  external(ext_name.c_str());
  std::string dump = finish();
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "error: OBJ format cannot hold names longer than 255 characters: `" + too_long + "'",
                "error: OBJ format cannot hold names longer than 255 characters: `" + ext_name +
                    "'"}));
  EXPECT_EQ(grep(dump, "  2 "), std::vector<std::string>{"  2 \"" + fits + "\""});
  // Cut to fit, so the records stay readable after the error.
  EXPECT_EQ(grep(dump, "  3 "), std::vector<std::string>{"  3 \"" + std::string(255, 'm') + "\""});
}

TEST_F(ObjTest, AGroupHoldsAtMost256Segments) {
  std::string listed = "g", pending = "h";
  // 257 existing segments go to group g, one too many. Group h lists 300 that are declared only
  // afterwards, so the limit is tested for found and for waiting names alike, with one error for
  // each group.
  for (int i = 0; i < 257; ++i) {
    section("s" + std::to_string(i));
    listed += " s" + std::to_string(i);
  }
  for (int i = 0; i < 300; ++i) pending += " p" + std::to_string(i);
  directive("group", listed);
  directive("group", pending);
  for (int i = 0; i < 300; ++i) section("p" + std::to_string(i));
  EXPECT_EQ(reports, (std::vector<std::string>{
                          "error: group `g' cannot hold more than 256 segments",
                          "error: group `h' cannot hold more than 256 segments"}));
  std::string dump = finish();
  std::vector<std::string> lines = lines_of(dump);
  size_t g = 0, h = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "9A GRPDEF 1 \"g\"") g = i;
    if (lines[i] == "9A GRPDEF 2 \"h\"") h = i;
  }
  ASSERT_TRUE(g && h);
  EXPECT_EQ(h - g - 1, 256u);
  EXPECT_EQ(lines[h - 1], "  segment 256 \"s255\"");
  // 257 segments named s come first, so p255 is number 257 + 256 = 513 and the last member of h.
  // The line after it must not be an indented entry.
  EXPECT_EQ(lines[h + 256], "  segment 513 \"p255\"");
  EXPECT_NE(lines[h + 257].substr(0, 2), "  ");
}

TEST_F(ObjTest, MoreExternalsThanAnIndexCanHoldAreRefused) {
  // The bound is included, so the loop makes 32768 externals. A two-byte index has 15 bits for the
  // number and ends at 32767, so the last one is refused.
  for (int i = 0; i <= 0x7FFF; ++i) external(("e" + std::to_string(i)).c_str());
  EXPECT_EQ(reports,
            std::vector<std::string>{"error: OBJ format cannot hold more than 32767 externals"});
  // Ends the module without reading it back, since only the report matters here.
  fmt->fmt_finish(0);
}

// ---------------------------------------------------------------------------
// Borland debug records

TEST_F(ObjTest, BorlandLineNumbersLocalsAndArrayTypes) {
  start(true, 1);
  debug_format* dbg = fmt->current_debug;
  ASSERT_STREQ(dbg->keyword, "borland");
  int32_t code = section("code");
  label("start", code, 0);
  // A type applies to the label defined just before it, so every label here is followed by its own
  // dbg_type call.
  dbg->dbg_type(DEBUG_TYPE_CODE);
  dbg->dbg_line("a.asm", 2, code);
  raw(code, {0x90});
  // File names are compared without regard to letter case, so this line joins "a.asm" and no new
  // source record appears.
  dbg->dbg_line("A.ASM", 3, code);
  raw(code, {0xC3});
  int32_t data = section("data");
  directive("group", "dgroup data");
  label("buf", data, 0);
  // The element count sits above the low eight bits. 64 bytes give an array type of length 64,
  // numbered 0x1F because 0x18 to 0x1E are taken by the fixed types. A count of 1, as for w and f,
  // uses the basic type, and three ten-byte items make the next array, 0x20, of length 30.
  dbg->dbg_type(DEBUG_TYPE_BYTE | 64 << 8);
  label("w", data, 64);
  dbg->dbg_type(DEBUG_TYPE_WORD | 1 << 8);
  label("t", data, 66);
  dbg->dbg_type(DEBUG_TYPE_TBYTE | 3 << 8);
  label("f", data, 96);
  dbg->dbg_type(DEBUG_TYPE_FLOAT | 1 << 8);
  dbg->dbg_type(DEBUG_TYPE_DWORD | 5 << 8);  // no symbol waits for a type
  dbg->dbg_line("inc.asm", 7, data);
  raw(data, {1, 2});
  dbg->dbg_line("a.asm", 4, code);
  raw(code, {0x90});
  dbg->dbg_line("a.asm", 5, data);
  raw(data, {3});
  dbg->dbg_line("a.asm", 9, NO_SEG);
  // The entry point is also written as a debug symbol, "start_of_program", in a record of its own
  // before the other symbols.
  label("..start", code, 0);
  EXPECT_EQ(finish(),
            header +
                "88 COMENT 40:A1\n"
                "96 LNAMES\n  1 \"\"\n  2 \"code\"\n  3 \"data\"\n  4 \"dgroup\"\n" +
                segdef(1, "code", plain) + "length=0x0003\n" + segdef(2, "data", plain) +
                "length=0x0003\n"
                "9A GRPDEF 1 \"dgroup\"\n"
                "  segment 2 \"data\"\n" +
                link_pass +
                "88 COMENT 40:EA 04 00\n"
                "88 COMENT 40:E3 type 0x18 length=6 kind=2A\n"
                "88 COMENT 40:E3 type 0x19 length=0 kind=24 00\n"
                "88 COMENT 40:E3 type 0x1A length=0 kind=24 01\n"
                "88 COMENT 40:E3 type 0x1B length=0 kind=23 00 00 00\n"
                "88 COMENT 40:E3 type 0x1C length=0 kind=23 00 04 00\n"
                "88 COMENT 40:E3 type 0x1D length=0 kind=23 00 01 00\n"
                "88 COMENT 40:E3 type 0x1E length=0 kind=23 00 05 00\n"
                "88 COMENT 40:E3 type 0x1F length=64 kind=1A 08\n"
                "88 COMENT 40:E3 type 0x20 length=30 kind=1A 10\n"
                "88 COMENT 40:E8 source 00 \"a.asm\" time=00000000\n"
                "94 LINNUM group=0 segment=1 \"code\"\n"
                "  line 2 offset=0x0000\n"
                "  line 3 offset=0x0001\n"
                "  line 4 offset=0x0002\n"
                "94 LINNUM group=1 \"dgroup\" segment=2 \"data\"\n"
                "  line 5 offset=0x0002\n"
                "88 COMENT 40:E8 source 00 \"inc.asm\" time=00000000\n"
                "94 LINNUM group=1 \"dgroup\" segment=2 \"data\"\n"
                "  line 7 offset=0x0000\n"
                "88 COMENT 40:E6 symbols\n"
                "  \"start_of_program\" type=0x19 group=0 segment=1 \"code\" offset=0x0000\n"
                "88 COMENT 40:E6 symbols\n"
                "  \"start\" type=0x19 group=0 segment=1 \"code\" offset=0x0000\n"
                "  \"buf\" type=0x1F group=1 \"dgroup\" segment=2 \"data\" offset=0x0000\n"
                "  \"w\" type=0x0A group=1 \"dgroup\" segment=2 \"data\" offset=0x0040\n"
                "  \"t\" type=0x20 group=1 \"dgroup\" segment=2 \"data\" offset=0x0042\n"
                "  \"f\" type=0x0E group=1 \"dgroup\" segment=2 \"data\" offset=0x0060\n"
                "A0 LEDATA segment=1 \"code\" offset=0x0000 length=3\n"
                "  90 C3 90\n"
                "A0 LEDATA segment=2 \"data\" offset=0x0000 length=3\n"
                "  01 02 03\n"
                "8A MODEND main start frame=segment 1 \"code\" target=segment 1 \"code\" "
                "offset=0x0000\n");
  EXPECT_TRUE(reports.empty()) << reports[0];
}

// Without -g the line records and locals are not kept, but what can fail
// the run is checked as with it: a file name (once per file, letter case
// aside) and a local name too long for the file.
TEST_F(ObjTest, WithoutDebugInformationTheSameNamesAreRefused) {
  const std::string file(300, 'f'), local(300, 'l');
  std::string upper = file;
  upper[0] = 'F';
  std::vector<std::string> expected = {
      "error: OBJ format cannot hold names longer than 255 characters: `" + file + "'",
      "error: OBJ format cannot hold names longer than 255 characters: `" + local + "'"};
  for (int debug : {0, 1}) {
    start(true, debug);
    int32_t code = section("code");
    // The three names are one file, as only the case of the first letter differs, so a single
    // error is expected for them.
    for (const std::string& name : {file, file, upper}) {
      fmt->current_debug->dbg_line(name.c_str(), 1, code);
      raw(code, {0x90});
    }
    fmt->current_debug->dbg_line("short.asm", 2, code);
    raw(code, {0x90});
    // Coming back to the long name must not report it again. Its line goes to the records already
    // begun for that file, which leaves two LINNUM records in all, one for each file.
    fmt->current_debug->dbg_line(file.c_str(), 3, code);
    raw(code, {0x90});
    label(local.c_str(), code, 0);
    std::string dump = finish();
    EXPECT_EQ(reports, expected) << "-g " << debug;
    EXPECT_EQ(grep(dump, "94 LINNUM").size(), debug ? 2u : 0u);
  }
}

// The source name's text is compared only after it may have changed: the
// same place holding a new name is a new file.
TEST_F(ObjTest, ASourceNameChangedInItsPlaceIsANewFile) {
  start(true, 1);
  int32_t code = section("code");
  char* name = mem_strdup("a.asm");
  // src_set_name returns the name that was set before. It is kept here and put back at the end,
  // when the same call hands over the test's buffer to be freed.
  char* before = src_set_name(name);
  for (const char* text : {"a.asm", "a.asm", "b.asm"}) {
    // Six bytes hold five characters and the terminator, so each new text fits the buffer exactly
    // and the pointer stays the same.
    std::snprintf(name, 6, "%s", text);
    // Setting the same pointer again is what tells that its text may have changed. The repeated
    // "a.asm" must not start a new file, and "b.asm" must.
    src_set_name(name);
    fmt->current_debug->dbg_line(src_get_name(), 1, code);
    raw(code, {0x90});
    fmt->current_debug->dbg_line(src_get_name(), 2, code);
    raw(code, {0x90});
  }
  mem_free(src_set_name(before));
  EXPECT_EQ(grep(finish(), "88 COMENT 40:E8"),
            (std::vector<std::string>{"88 COMENT 40:E8 source 00 \"a.asm\" time=00000000",
                                      "88 COMENT 40:E8 source 00 \"b.asm\" time=00000000"}));
}

TEST_F(ObjTest, DebugWantedWithTheNullDebugFormatWritesOnlyTheFixedRecords) {
  start(false, 1);
  ASSERT_STREQ(fmt->current_debug->keyword, "null");
  int32_t code = section("code");
  label("x", code, 0);
  fmt->current_debug->dbg_line("a.asm", 1, code);
  raw(code, {0x90});
  std::string dump = finish();
  // The seven fixed types, 0x18 to 0x1E, and the EA record depend only on debug information being
  // wanted. Sources, symbols and line numbers come through the chosen debug format, and the null
  // one passes none on.
  EXPECT_EQ(grep(dump, "88 COMENT 40:E3").size(), 7u);
  EXPECT_EQ(grep(dump, "88 COMENT 40:EA").size(), 1u);
  EXPECT_EQ(grep(dump, "88 COMENT 40:E8").size(), 0u);
  EXPECT_EQ(grep(dump, "88 COMENT 40:E6").size(), 0u);
  EXPECT_EQ(grep(dump, "94 LINNUM").size(), 0u);
}

TEST(ObjFormat, RecordAndMacros) {
  // No fixture is needed, since the test reads the format's tables and builds no module. Both
  // debug_formats and std_macros end with a null pointer.
  out_format* fmt = obj_output_format();
  EXPECT_STREQ(fmt->keyword, "obj");
  EXPECT_STREQ(fmt->long_name, "MS-DOS 16-bit/32-bit OMF object files");
  EXPECT_STREQ(fmt->debug_formats[0]->keyword, "borland");
  EXPECT_STREQ(fmt->debug_formats[0]->long_name, "Borland Debug Records");
  EXPECT_STREQ(fmt->debug_formats[1]->keyword, "null");
  EXPECT_EQ(fmt->debug_formats[2], nullptr);
  EXPECT_EQ(find_format("obj"), fmt);
  std::vector<std::string> macros;
  for (const char* const* m = fmt->std_macros; *m; ++m) macros.push_back(*m);
  EXPECT_EQ(macros, (std::vector<std::string>{
                        "%define __SECT__ [section .text]", "%imacro group 1+.nolist",
                        "[group %1]", "%endmacro", "%imacro uppercase 0+.nolist",
                        "[uppercase %1]", "%endmacro", "%imacro export 1+.nolist",
                        "[export %1]", "%endmacro", "%imacro import 1+.nolist", "[import %1]",
                        "%endmacro", "%macro __VEKT_CDecl__ 1", "%endmacro"}));
}

// Segments written to by turns, in pieces of every size, with reserved
// space and fixups among them: the data records of each segment, read back
// in file order, give exactly the bytes it was given, and every fixup
// follows the data record that holds its field.
TEST_F(ObjTest, InterleavedLargeSegmentsReadBackWhole) {
  int32_t seg[2] = {section("one"), section("two")};
  std::vector<uint8_t> want[2];
  std::vector<uint32_t> fixups[2];
  // A fixed seed makes every run send the same pieces. The unsigned arithmetic wraps by
  // definition, so the sequence is the same on every platform with a 32-bit unsigned int.
  uint32_t seed = 777;
  for (int step = 0; step < 500; ++step) {
    // One step in three goes to the second segment, so the writer has to switch between them and
    // keep a position for each.
    int which = step % 3 == 0 ? 1 : 0;
    seed = seed * 1103515245u + 12345u;
    // Takes the upper half of the seed and gives lengths from 1 to 300.
    uint32_t n = 1 + (seed >> 16) % 300;
    if (step % 40 == 9) {
      resv(seg[which], 100);
      // got starts out filled with zeros and no record covers this range, so zeros are what must
      // be left there.
      want[which].insert(want[which].end(), 100, 0);  // not in any record
    } else if (step % 13 == 5) {
      // The position is noted before the two bytes are added, so it is the offset of the field's
      // first byte, the same value that base + location gives below.
      fixups[which].push_back(static_cast<uint32_t>(want[which].size()));
      addr(seg[which], 0x1234, 2, seg[1 - which]);
      want[which].push_back(0x34);
      want[which].push_back(0x12);
    } else {
      std::vector<uint8_t> b(n);
      for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed >> (i % 24));
      raw(seg[which], b);
      want[which].insert(want[which].end(), b.begin(), b.end());
    }
  }
  ASSERT_GT(want[0].size(), 30000u);
  std::string dump = finish();
  std::vector<uint8_t> got[2] = {std::vector<uint8_t>(want[0].size()),
                                 std::vector<uint8_t>(want[1].size())};
  std::vector<uint32_t> got_fixups[2];
  int current = -1;
  uint32_t base = 0, at = 0;
  for (const std::string& l : lines_of(dump)) {
    unsigned index = 0, offset = 0, length = 0, location = 0;
    // The record type may be A0 or A1, so its second character is skipped, as is the quoted name.
    // A result of 3 means index, offset and length were all read.
    if (std::sscanf(l.c_str(), "A%*c LEDATA segment=%u %*s offset=%x length=%u", &index,
                    &offset, &length) == 3) {
      current = static_cast<int>(index) - 1;
      base = at = offset;
    } else if (std::sscanf(l.c_str(), "  at %x", &location) == 1) {
      ASSERT_GE(current, 0);
      // The position within the record plus the record's own offset gives the place in the
      // segment.
      got_fixups[current].push_back(base + location);
    } else if (current >= 0 && l.compare(0, 2, "  ") == 0) {
      // Each byte is two digits followed by a blank, so the next one is three characters on.
      for (size_t p = 2; p + 2 <= l.size(); p += 3) {
        ASSERT_LT(at, got[current].size());
        got[current][at++] = static_cast<uint8_t>(std::stoul(l.substr(p, 2), nullptr, 16));
      }
    } else if (l.compare(0, 9, "9C FIXUPP") != 0) {
      current = -1;
    }
  }
  for (int i = 0; i < 2; ++i) {
    // Comparing with == names just the segment on failure, where EXPECT_EQ would also print bytes
    // from both vectors.
    EXPECT_TRUE(got[i] == want[i]) << "segment " << i;
    EXPECT_EQ(got_fixups[i], fixups[i]) << "segment " << i;
  }
}
