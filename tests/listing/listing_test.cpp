// The listing generator driven through its interface: column layout,
// continuation lines, levels, quiet expansions and the suppressions.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "listing/listing.h"
#include "listing/listing_offset.h"
#include "output/formats.h"
#include "tests/support/temp_path.h"

// Each test feeds source lines, output bytes and level changes to the listing generator, closes
// the file and compares the text read back line by line. Bytes belong to the source line sent
// before them, so every test sends the line first and its output second. The fixture opens the
// listing ahead of a test, and finish() ends it and returns the lines. The vector below collects
// the diagnostics raised through capture_report; it is shared by the whole file, so it is cleared
// before use.
static std::vector<std::string> reported;

// Folds severity and text into one string that a test can compare in one step. The low four bits
// of flags become the leading number, as in "1:unable to open ...", and higher flag bits are
// ignored. The formatted text is cut at 511 characters by the buffer.
static void capture_report(int flags, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  reported.push_back(std::to_string(flags & 0x0F) + ":" + text);
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reported.clear();
    // This switch is a global outside the fixture and one test turns it on, so it is reset here to
    // keep a test that stopped early from hiding the lines of the next one.
    listing_user_off = 0;
    path = test_temp_path("listing_test.lst");
    list->listing_open(path.c_str(), capture_report);
  }

  // Must be the last step of a test, since the listing is closed and the file is then reopened by
  // its path. std::getline drops the newline, so the expected strings have none, but trailing
  // blanks stay and are compared.
  std::vector<std::string> finish() {
    list->listing_close();
    output_files_finish(true);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Kind and byte count travel in one word: three bytes are sent as OUT_RAWDATA | 3. The buffer is
  // the by-value parameter and is gone once the call returns.
  void raw(int32_t offset, std::vector<unsigned char> bytes) {
    list->listing_bytes(offset, bytes.data(),
                        OUT_RAWDATA | static_cast<uint32_t>(bytes.size()));
  }

  listing_interface* list = listing_generator();
  std::string path;
};

// Columns: number (6), blank, offset (8), blank, bytes (19), four blanks,
// blank, source text.
TEST_F(ListingTest, ColumnLayoutOfAnInstructionLine) {
  list->listing_source_line(LIST_LEVEL_FILE, "mov ax, 1");
  // Two pieces for one source line are joined in the bytes column, B8 then 01 00, and the line
  // shows the offset of the first piece, 0.
  raw(0, {0xB8});
  raw(1, {0x01, 0x00});
  list->listing_source_line(LIST_LEVEL_FILE, "");
  list->listing_source_line(LIST_LEVEL_FILE, "label:");
  auto lines = finish();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "     1 00000000 B80100                  mov ax, 1");
  // A line without bytes: 28 blanks where offset and bytes would stand.
  EXPECT_EQ(lines[1], "     2                                  ");
  EXPECT_EQ(lines[2], "     3                                  label:");
}

TEST_F(ListingTest, TwelveByteLineContinues) {
  list->listing_source_line(LIST_LEVEL_FILE, "db 1,2,3,4,5,6,7,8,9,10,11,12");
  // Offsets run from 0x20 to 0x2B. Nine bytes take 18 digits and the continuation dash fills the
  // nineteenth place, so the tenth byte opens a new line at 0x20 + 9 = 0x29.
  for (int i = 0; i < 12; ++i) raw(0x20 + i, {static_cast<unsigned char>(i + 1)});
  list->listing_source_line(LIST_LEVEL_FILE, "nop");
  raw(0x2C, {0x90});
  auto lines = finish();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "     1 00000020 010203040506070809-     "
            "db 1,2,3,4,5,6,7,8,9,10,11,12");
  EXPECT_EQ(lines[1], "     2 00000029 0A0B0C             ");
  EXPECT_EQ(lines[2], "     3 0000002C 90                      nop");
}

TEST_F(ListingTest, AddressRelativeAndReservedPieces) {
  int32_t addr = 0x12345678;
  int32_t rel = 0;
  int32_t near = 0x1234;
  list->listing_source_line(LIST_LEVEL_FILE, "a");
  // The value is listed in memory order, low byte first, so 0x12345678 shows as 78563412. Square
  // brackets mark an address and round ones a relative field.
  list->listing_bytes(0, &addr, OUT_ADDR | 4);
  list->listing_source_line(LIST_LEVEL_FILE, "b");
  list->listing_bytes(4, &near, OUT_ADDR | 2);
  list->listing_source_line(LIST_LEVEL_FILE, "call ext");
  raw(6, {0xE8});
  list->listing_bytes(7, &rel, OUT_REL4ADR | 4);
  list->listing_source_line(LIST_LEVEL_FILE, "call ext16");
  list->listing_bytes(11, &near, OUT_REL2ADR | 2);
  list->listing_source_line(LIST_LEVEL_FILE, "resb 16");
  // Reserved space has no data, hence the null pointer. Only the count is listed, in hexadecimal:
  // 16 becomes <res 00000010>.
  list->listing_bytes(13, nullptr, OUT_RESV | 16);
  auto lines = finish();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "     1 00000000 [78563412]              a");
  EXPECT_EQ(lines[1], "     2 00000004 [3412]                  b");
  EXPECT_EQ(lines[2], "     3 00000006 E8(00000000)            call ext");
  EXPECT_EQ(lines[3], "     4 0000000B (3412)                  call ext16");
  EXPECT_EQ(lines[4], "     5 0000000D <res 00000010>          resb 16");
}

// A piece that does not fit pushes the whole column out first.
TEST_F(ListingTest, PieceThatOverflowsStartsTheNextLine) {
  int32_t addr = 0;
  list->listing_source_line(LIST_LEVEL_FILE, "x");
  raw(0, {1, 2, 3, 4, 5});
  // Five bytes already take 10 places and the bracketed address needs 10 more, one above the 19
  // available. The address moves as a whole to the next line, with its own offset 5, and is not
  // split.
  list->listing_bytes(5, &addr, OUT_ADDR | 4);
  auto lines = finish();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "     1 00000000 0102030405-             x");
  EXPECT_EQ(lines[1], "     2 00000005 [00000000]         ");
}

TEST_F(ListingTest, MacroLevelsAndQuietExpansions) {
  list->listing_source_line(LIST_LEVEL_FILE, "mymac");
  // The level rises after the line that calls the macro, so that line has no marker. The body line
  // gets <1>, placed in the four characters that are otherwise blank.
  list->listing_level_up(LIST_LEVEL_MACRO);
  list->listing_source_line(LIST_LEVEL_MACRO, "nop");
  raw(0, {0x90});
  list->listing_level_down(LIST_LEVEL_MACRO);
  // A quiet expansion hides its own lines but not those of a file it
  // includes.
  list->listing_source_line(LIST_LEVEL_FILE, "quietmac");
  list->listing_level_up(LIST_LEVEL_QUIET);
  list->listing_source_line(LIST_LEVEL_MACRO, "hidden");
  list->listing_level_up(LIST_LEVEL_INCLUDE);
  list->listing_source_line(LIST_LEVEL_FILE, "included");
  list->listing_level_down(LIST_LEVEL_INCLUDE);
  list->listing_level_down(LIST_LEVEL_QUIET);
  list->listing_source_line(LIST_LEVEL_FILE, "after");
  auto lines = finish();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "     1                                  mymac");
  EXPECT_EQ(lines[1], "     2 00000000 90                  <1> nop");
  EXPECT_EQ(lines[2], "     3                                  quietmac");
  EXPECT_EQ(lines[3], "     4                              <2> included");
  EXPECT_EQ(lines[4], "     5                                  after");
}

TEST_F(ListingTest, DeepLevelLosesItsLeadingBlank) {
  list->listing_source_line(LIST_LEVEL_FILE, "outer");
  // A one-digit level is written as a blank and <1>; with ten levels the marker <10> fills all
  // four places, so the blank is given up and the source text keeps its column.
  for (int i = 0; i < 10; ++i) list->listing_level_up(LIST_LEVEL_MACRO);
  list->listing_source_line(LIST_LEVEL_MACRO, "deep");
  auto lines = finish();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "     2                             <10> deep");
}

// Until the first line of a file arrives, the listing starts out quiet:
// expansion lines ahead of it are dropped and not counted.
TEST_F(ListingTest, ExpansionLinesBeforeTheFirstFileLineAreDropped) {
  list->listing_level_up(LIST_LEVEL_MACRO);
  list->listing_source_line(LIST_LEVEL_MACRO, "dropped");
  // Going back down before the file line arrives leaves the level at zero, so "first" is listed
  // without a marker.
  list->listing_level_down(LIST_LEVEL_MACRO);
  list->listing_source_line(LIST_LEVEL_FILE, "first");
  auto lines = finish();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "     1                                  first");
}

TEST_F(ListingTest, TimesShowsTheFirstCopyOnly) {
  list->listing_source_line(LIST_LEVEL_FILE, "times 3 db 'abc'");
  raw(0, {0x61, 0x62, 0x63});
  // The first copy is sent before the level goes up and is listed in full. Raising the level adds
  // <rept>, and the copies at offsets 3 and 6 sent inside it leave no trace in the listing.
  list->listing_level_up(LIST_LEVEL_TIMES);
  raw(3, {0x61, 0x62, 0x63});
  raw(6, {0x61, 0x62, 0x63});
  list->listing_level_down(LIST_LEVEL_TIMES);
  list->listing_source_line(LIST_LEVEL_FILE, "nop");
  raw(9, {0x90});
  auto lines = finish();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "     1 00000000 616263<rept>            times 3 db 'abc'");
  EXPECT_EQ(lines[1], "     2 00000009 90                      nop");
}

// With an empty data column the marker takes the offset of its own line.
TEST_F(ListingTest, IncbinMarkerTakesTheLineOffset) {
  list->listing_source_line(LIST_LEVEL_FILE, "nop");
  raw(0x10, {0x90});
  list->listing_source_line(LIST_LEVEL_FILE, "incbin 'f.bin'");
  // No bytes have been listed for this line when the marker is written, so its offset has to be
  // given ahead of the level change. The nop at 0x10 is one byte long, hence 0x11.
  listing_line_offset(0x11);
  list->listing_level_up(LIST_LEVEL_INCBIN);
  raw(0x11, {1, 2, 3});
  list->listing_level_down(LIST_LEVEL_INCBIN);
  auto lines = finish();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "     2 00000011 <incbin>                incbin 'f.bin'");
}

// The LIST directive's switch: hidden lines still count, and the line that
// switched the listing off keeps its own number.
TEST_F(ListingTest, UserOffHidesLinesButKeepsNumbering) {
  list->listing_source_line(LIST_LEVEL_FILE, "nop");
  raw(0, {0x90});
  list->listing_source_line(LIST_LEVEL_FILE, "[list -]");
  // The switch changes after the directive's own line has been handed over, so "[list -]" is still
  // shown while "[list +]", sent with the switch on, is not. The lines count 1 to 5 in the order
  // sent, which gives int3 number 5.
  listing_user_off = 1;
  list->listing_source_line(LIST_LEVEL_FILE, "hidden");
  raw(1, {0xCC});
  list->listing_source_line(LIST_LEVEL_FILE, "[list +]");
  listing_user_off = 0;
  list->listing_source_line(LIST_LEVEL_FILE, "int3");
  raw(2, {0xCC});
  auto lines = finish();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "     1 00000000 90                      nop");
  EXPECT_EQ(lines[1], "     2                                  [list -]");
  EXPECT_EQ(lines[2], "     5 00000002 CC                      int3");
}

TEST_F(ListingTest, LongSourceTextIsCut) {
  std::string text(300, 'x');
  list->listing_source_line(LIST_LEVEL_FILE, text.c_str());
  auto lines = finish();
  ASSERT_EQ(lines.size(), 1u);
  // The 34 blanks are 1 + 8 + 1 + 19 + 4 + 1, the empty columns before the text. With the number
  // and 215 characters of text the whole line comes to 255.
  EXPECT_EQ(lines[0], "     1" + std::string(34, ' ') + std::string(215, 'x'));
}

// A plain TEST, because the fixture would open a listing and this case needs one that is not open.
// Without SetUp it has to clear the reports itself.
TEST(ListingInactive, IgnoresEveryCallAndReportsAnUnopenableFile) {
  listing_interface* list = listing_generator();
  reported.clear();
  // Never opened: nothing happens, nothing is reported.
  list->listing_source_line(LIST_LEVEL_FILE, "nop");
  unsigned char b = 0x90;
  list->listing_bytes(0, &b, OUT_RAWDATA | 1);
  list->listing_level_up(LIST_LEVEL_MACRO);
  list->listing_level_down(LIST_LEVEL_MACRO);
  list->listing_close();
  EXPECT_TRUE(reported.empty());

  list->listing_open("/nonexistent-dir/x.lst", capture_report);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "1:unable to open listing file `/nonexistent-dir/x.lst'");
  // After the failed open the generator is inactive again, so a source line and a close must both
  // return without a file behind them.
  list->listing_source_line(LIST_LEVEL_FILE, "nop");
  list->listing_close();
}
