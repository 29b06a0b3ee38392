/*
 * Feeds strings to the scanner that picks out declarations marked _EXPORT and checks what it
 * reports. A recorder listens to the scanner and stores each declaration with the scanner's line
 * at that moment. Most rules are rows of one table run through scan_text(), which makes a new
 * scanner each time; separate tests cover the buffer limit, reuse for a second input, long inputs,
 * read errors and state names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/stubgen/scanner.h"

namespace {

using stubgen::export_scanner;
using stubgen::scan_status;

// Records what the scanner hands out: each declaration as "line:text".
class recorder : public stubgen::scan_listener {
 public:
  // Must be set before a scan that yields a declaration, because declaration() asks it for the
  // line. It cannot be set at construction, as the scanner needs its listener first.
  const export_scanner* scanner = nullptr;
  int line_feeds = 0;
  std::vector<std::string> declarations;

  void line_feed() override { ++line_feeds; }
  void declaration(const char* text) override {
    // The line is the one reached when the declaration is complete, that of its closing
    // parenthesis: two line feeds in a comment and two in the list give "5:f()".
    declarations.push_back(std::to_string(scanner->line()) + ":" + text);
  }
};

struct scan_result {
  scan_status status;
  int line;
  int state;
  int line_feeds;
  std::vector<std::string> declarations;
};

// Recorder and scanner live for this call alone, so lines start at 1 and no state carries over
// between cases; the results are copied out before both go.
scan_result scan_text(const std::string& text) {
  recorder rec;
  export_scanner scanner(rec);
  rec.scanner = &scanner;
  stubgen::string_source src(text);
  scan_status status = scanner.scan(src);
  return {status, scanner.line(), scanner.state(), rec.line_feeds, rec.declarations};
}

struct scan_case {
  const char* what;
  std::string input;
  std::vector<std::string> declarations;
  // Line feeds passed to the listener, namely those between _EXPORT and the opening parenthesis.
  // They do not raise `line`.
  int line_feeds;
  int line;  // at the end of the input
  scan_status status;
};

// GoogleTest finds this by argument type and prints the short description instead of the raw bytes
// of the case.
void PrintTo(const scan_case& c, std::ostream* os) { *os << c.what; }

class ScannerCases : public ::testing::TestWithParam<scan_case> {};

TEST_P(ScannerCases, Scans) {
  const scan_case& c = GetParam();
  scan_result r = scan_text(c.input);
  EXPECT_EQ(r.status, c.status) << c.what;
  EXPECT_EQ(r.declarations, c.declarations) << c.what;
  EXPECT_EQ(r.line_feeds, c.line_feeds) << c.what;
  EXPECT_EQ(r.line, c.line) << c.what;
}

// Worked example for the two counts: "_EXPORT unsigned\nlong f (void)\nnext\n" has three line
// feeds. The first lies before the list, so it goes to the listener; the other two raise the line
// from 1 to 3. Line feeds inside the list count as lines and are left out of the text, as are
// carriage returns there.
const scan_case cases[] = {
    {"runs of blanks become one space", "_EXPORT \t int\t\tf ( int  a ,\tchar *b ) x",
     {"1:int f ( int a , char *b )"}, 0, 1, scan_status::ok},
    {"nested parentheses stay in the declaration",
     "_EXPORT void g(void (*cb)(int (*)(void)), int n) tail",
     {"1:void g(void (*cb)(int (*)(void)), int n)"}, 0, 1, scan_status::ok},
    {"the list's own parenthesis ends it", "_EXPORT int f(a(b)c) d)", {"1:int f(a(b)c)"}, 0, 1,
     scan_status::ok},
    {"no blank after the word", "_EXPORT(int) f(void);\n_EXPORT\nint g(void);\n", {}, 0, 4,
     scan_status::ok},
    {"the word inside a longer word", "MY_EXPORT int f(void)", {"1:int f(void)"}, 0, 1,
     scan_status::ok},
    {"the word spelled otherwise", "_Export int f(void) _EXPORTS int g(void)", {}, 0, 1,
     scan_status::ok},
    {"inside a block comment", "/* _EXPORT int f(void) */\n", {}, 0, 2, scan_status::ok},
    {"after // on the same line", "// _EXPORT int f(void)\n_EXPORT int g()", {"2:int g()"}, 0, 2,
     scan_status::ok},
    {"// without a line feed is read character by character", "x; // _EXPORT int f()",
     {"1:int f()"}, 0, 1, scan_status::ok},
    {"a block comment opened after a final //", "int x; // a /* b", {}, 0, 1,
     scan_status::unexpected_eof},
    {"a line feed in the declaration goes out and is not counted",
     "_EXPORT unsigned\nlong f (void)\nnext\n", {"1:unsignedlong f (void)"}, 1, 3,
     scan_status::ok},
    {"blanks after the word are all taken by the word", "_EXPORT  \n  f()", {"1: f()"}, 1, 1,
     scan_status::ok},
    {"line ends with carriage returns", "a\r\nb\r\nc\rd\r", {}, 0, 3, scan_status::ok},
    {"a carriage return before the list is kept", "_EXPORT int\r\nf(\r\n)",
     {"2:int\rf()"}, 1, 2, scan_status::ok},
    {"comment text inside the list is kept", "_EXPORT int f(int a /* x */)",
     {"1:int f(int a /* x */)"}, 0, 1, scan_status::ok},
    {"_EXPORT inside the list is kept", "_EXPORT int f(_EXPORT int g)",
     {"1:int f(_EXPORT int g)"}, 0, 1, scan_status::ok},
    {"two declarations on a line", "_EXPORT int f() _EXPORT int g()", {"1:int f()", "1:int g()"},
     0, 1, scan_status::ok},
    {"comment ends", "/* a **/ /* b */* /**/\n", {}, 0, 2, scan_status::ok},
    {"lines counted in comments and lists", "/*\n\n*/_EXPORT f(\n\n)\n", {"5:f()"}, 0, 6,
     scan_status::ok},
    {"nested comment", "/*\n\n /* */", {}, 0, 3, scan_status::nested_comment},
    {"end inside a comment", "/* open", {}, 0, 1, scan_status::unexpected_eof},
    {"end before the list", "_EXPORT int f\n", {}, 1, 1, scan_status::unexpected_eof},
    {"end right after the word", "_EXPORT ", {}, 0, 1, scan_status::unexpected_eof},
    {"end inside the list", "_EXPORT int f(int a,\n", {}, 0, 2, scan_status::unexpected_eof},
    {"empty input", "", {}, 0, 1, scan_status::ok},
};

// Makes one test of each table row, so a failing row does not stop the others.
INSTANTIATE_TEST_SUITE_P(Rules, ScannerCases, ::testing::ValuesIn(cases));

TEST(Scanner, DeclarationBufferHolds499Characters) {
  // "f(" + x... + ")" fills the buffer to 499 characters; one more is too many.
  scan_result fits = scan_text("_EXPORT f(" + std::string(496, 'x') + ")");
  ASSERT_EQ(fits.status, scan_status::ok);
  ASSERT_EQ(fits.declarations.size(), 1u);
  // The 2 is the recorder's "1:" prefix, which is not part of the scanner's buffer.
  EXPECT_EQ(fits.declarations[0].size(), 2u + 499u);

  scan_result over = scan_text("_EXPORT f(" + std::string(497, 'x') + ")");
  EXPECT_EQ(over.status, scan_status::buffer_overflow);
  // At 500 characters nothing is handed out, not even a shortened declaration.
  EXPECT_TRUE(over.declarations.empty());
}

// After a scan the line keeps its final value, here 1 plus three line feeds, so a caller can still
// read it. The next scan starts again at 1, as "1:int g()" shows.
TEST(Scanner, StateAndLineAcrossFiles) {
  recorder rec;
  export_scanner scanner(rec);
  rec.scanner = &scanner;
  stubgen::string_source first("a\nb\n_EXPORT int f()\n");
  ASSERT_EQ(scanner.scan(first), scan_status::ok);
  EXPECT_EQ(scanner.line(), 4);
  EXPECT_EQ(scanner.state(), stubgen::INITIAL);
  stubgen::string_source second("_EXPORT int g()");
  ASSERT_EQ(scanner.scan(second), scan_status::ok);
  EXPECT_EQ(rec.declarations, (std::vector<std::string>{"3:int f()", "1:int g()"}));
}

TEST(Scanner, LongInputsStayLinear) {
  // A run of slashes with no line feed after it: each "//" could look for
  // one to the end of the input.
  scan_result slashes = scan_text(std::string(300000, '/'));
  // No time is measured: searching to the end from each of 150000 pairs would read over 20 billion
  // characters, so a quadratic scan shows as a very long run.
  EXPECT_EQ(slashes.status, scan_status::ok);

  // A long "//" comment, then a declaration read after the window moved on.
  std::string long_comment = "// " + std::string(20000, 'a') + "\n_EXPORT int f()";
  EXPECT_EQ(scan_text(long_comment).declarations, (std::vector<std::string>{"2:int f()"}));
  // With no line feed to end the //, its text is read as ordinary input, and _EXPORT counts
  // although letters stand right before it.
  std::string unended = "// " + std::string(20000, 'a') + "_EXPORT int f()";
  EXPECT_EQ(scan_text(unended).declarations, (std::vector<std::string>{"1:int f()"}));
}

TEST(Scanner, ReadErrorIsReported) {
  // Delivers three characters and then -1, while failed() reports an error; scan() must ask
  // failed() to tell this from a normal end.
  class failing_source : public stubgen::byte_source {
   public:
    int get() override { return sent_++ < 3 ? 'a' : -1; }
    bool failed() const override { return true; }

   private:
    int sent_ = 0;
  } src;
  // Its scanner pointer may stay null here, since "aaa" yields no declaration.
  recorder rec;
  export_scanner scanner(rec);
  EXPECT_EQ(scanner.scan(src), scan_status::read_error);
}

TEST(Scanner, StateNames) {
  struct {
    int state;
    const char* name;
  } const names[] = {{stubgen::INITIAL, "INITIAL"},
                     {stubgen::DO_COMMENT, "DO_COMMENT"},
                     {stubgen::DO_EXPORT, "DO_EXPORT"},
                     {stubgen::DO_ARGS, "DO_ARGS"},
                     {4, "?? 4"},
                     {-12, "?? -12"}};
  for (const auto& n : names) {
    char buf[32];
    std::size_t len = stubgen::format_state_name(n.state, buf, sizeof buf);
    EXPECT_STREQ(buf, n.name);
    EXPECT_EQ(len, std::string(n.name).size());
  }
  // Room for four characters and the terminating zero. The returned length is that of the
  // shortened text, 4, not the 10 of the full name as snprintf would return.
  char small[5];
  EXPECT_EQ(stubgen::format_state_name(stubgen::DO_COMMENT, small, sizeof small), 4u);
  EXPECT_STREQ(small, "DO_C");
}

}  // namespace
