/*
 * Reads small files through plain_source() and checks the text, file name and line number of each
 * line, as well as what reaches the listing. read_all writes the content to a temporary file,
 * resets the source on it and calls next_line until it returns null. The position is not part of
 * the returned text: the source keeps it in the global source name and line, so it has to be read
 * straight after each call.
 */
#include "driver/plain_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "driver_harness.h"
#include "tests/support/temp_path.h"
#include "listing/listing.h"

namespace {

// Keeps only the source lines, as "kind:text", and ignores the other listing calls.
class recording_listing final : public listing_interface {
 public:
  void listing_open(const char*, report_fn) override {}
  void listing_close() override {}
  void listing_bytes(int32_t, const void*, uint32_t) override {}
  void listing_source_line(int kind, const char* text) override {
    lines.push_back(std::to_string(kind) + ":" + text);
  }
  void listing_level_up(int) override {}
  void listing_level_down(int) override {}
  std::vector<std::string> lines;
};

struct numbered_line {
  std::string file;
  int32_t line;
  std::string text;
  // Lets whole vectors of lines be compared in one check.
  bool operator==(const numbered_line&) const = default;
};

// GoogleTest uses this operator to print lines when a check fails.
std::ostream& operator<<(std::ostream& os, const numbered_line& l) {
  return os << l.file << ":" << l.line << ": " << l.text;
}

class PlainSource : public ::testing::Test {
 protected:
  std::vector<numbered_line> read_all(const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content is complete before
    // reset opens the file. Binary mode keeps \r\n as written.
    std::ofstream(path, std::ios::binary) << content;
    line_source* source = plain_source();
    source->reset(path.c_str(), 2, report_diagnostic, nullptr,
                  &listing);
    std::vector<numbered_line> lines;
    while (char* text = source->next_line()) {
      lines.push_back({src_get_name(), src_get_line(), text});
    }
    // The source is finished with the file before it is removed.
    source->cleanup(0);
    remove(path.c_str());
    return lines;
  }
  const std::string path = test_temp_path("plain_source_test.asm");
  report_capture capture;
  // Collects over all read_all calls of one test.
  recording_listing listing;
};

TEST_F(PlainSource, NumbersLinesAndCutsLineEnds) {
  const std::string& f = path;
  // A \x1a cuts only the rest of its own line, and a last line without a line end still counts.
  EXPECT_EQ(read_all("one\r\ntwo\x1a rest\n\nlast without end"),
            (std::vector<numbered_line>{{f, 1, "one"},
                                        {f, 2, "two"},
                                        {f, 3, ""},
                                        {f, 4, "last without end"}}));
  EXPECT_EQ(listing.lines,
            (std::vector<std::string>{"0:one", "0:two", "0:",
                                      "0:last without end"}));
  EXPECT_EQ(read_all(""), std::vector<numbered_line>{});
}

TEST_F(PlainSource, LineMarkers) {
  const std::string& f = path;
  // A marker gives the number of the next line and the step after it: 100+2 numbers b as 100 and c
  // as 102, while 7+0 keeps every following line at 7. The name ends at the first blank, so the
  // trailing words are dropped.
  EXPECT_EQ(read_all("a\n"
                     "%line 100+2 main.inc\n"
                     "b\n"
                     "c\n"
                     "%line 7+0 other.inc trailing words\n"
                     "d\n"
                     "e\n"
                     "%line 5 nofield.inc\n"
                     "%line 9+1\n"
                     "%linex\n"),
            (std::vector<numbered_line>{
                {f, 1, "a"},
                {"main.inc", 100, "b"},
                {"main.inc", 102, "c"},
                {"other.inc", 7, "d"},
                {"other.inc", 7, "e"},
                // Markers without all three fields are ordinary lines.
                {"other.inc", 7, "%line 5 nofield.inc"},
                {"other.inc", 7, "%line 9+1"},
                {"other.inc", 7, "%linex"}}));
  // Obeyed markers never reach the listing.
  EXPECT_EQ(listing.lines,
            (std::vector<std::string>{"0:a", "0:b", "0:c", "0:d", "0:e",
                                      "0:%line 5 nofield.inc", "0:%line 9+1",
                                      "0:%linex"}));
}

TEST_F(PlainSource, LongLinesAndBinaryGarbage) {
  std::string long_line(100000, 'x');
  std::string garbage;
  // 37 is odd, so each run of 256 steps gives every byte value once, line ends and nulls included.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37) % 256);
  std::vector<numbered_line> lines =
      read_all(long_line + "\n" + garbage + "\n%line 2147483647+1 z\na\nb\n");
  // The garbage breaks into several lines of its own, so only the first line and the last are
  // checked closely.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, long_line);
  // The line number wraps instead of overflowing.
  EXPECT_EQ(lines.back().file, "z");
  // The marker puts a at 2147483647, and the step of 1 then takes b to INT32_MIN.
  EXPECT_EQ(lines.back().line, INT32_MIN);
}

TEST_F(PlainSource, MissingFileIsFatal) {
  // The file is opened in reset, so the failure shows there and not at the first next_line.
  EXPECT_EQ(exit_status_of([] {
              plain_source()->reset("no/such/file.asm", 2, report_diagnostic,
                                    nullptr, nullptr);
            }),
            1);
  EXPECT_EQ(capture.take(),
            "vekt: fatal: unable to open input file `no/such/file.asm'\n"
            "vekt: note: no/such/file.asm: No such file or directory\n");
}

}  // namespace
