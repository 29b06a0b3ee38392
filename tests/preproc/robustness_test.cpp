// Bad or huge input ends with messages, never a crash or a hang; passes
// repeat identically; the listing hears about every line and level.
#include <gtest/gtest.h>

#include "harness.h"
#include "listing/listing.h"
#include "preproc/preproc.h"

using lines = std::vector<std::string>;

// A million copies and the final line make 1000001 lines; index 999999 is the last copy.
TEST(Robustness, MillionRepetitionsOfOneLine) {
  pp_result r = preprocess(lines_of({"%rep 1000000", "nop", "%endrep", "done"}));
  ASSERT_EQ(r.lines.size(), 1000001u);
  EXPECT_EQ(r.lines[999999], "nop");
  EXPECT_EQ(r.lines.back(), "done");
}

// The body is empty, so the rounds produce no output at which the caller could stop. The limit has
// to count them all the same.
TEST(Robustness, EndlessRepetitionStopsWithAFatalError) {
  pp_result r = preprocess(lines_of({"%rep 2000000000", "%endrep", "never"}));
  EXPECT_EQ(r.first_fatal,
            "main.asm:2: fatal: macro and `%rep' expansion exceeds 10000000 lines in one pass");
}

// Each macro calls the one below it twice, so `m40` stands for 2^40 calls of `m0`. The first run
// is cut off by the harness after 20000 lines, the second goes on until the preprocessor's own
// limit. Only the text from `fatal` on is compared, which leaves the position open.
TEST(Robustness, MacrosCallingEachOtherTwiceStop) {
  std::string src = "%macro m0 0\nnop\n%endmacro\n";
  for (int i = 1; i <= 40; ++i)
    src += "%macro m" + std::to_string(i) + " 0\nm" + std::to_string(i - 1) + "\nm" +
           std::to_string(i - 1) + "\n%endmacro\n";
  pp_options o;
  o.max_lines = 20000;  // the fatal error comes long after these
  pp_result r = preprocess(src + "m40\n", o);
  EXPECT_EQ(r.lines.size(), 20000u);
  r = preprocess(src + "%rep 1\nm40\n%endrep\n");
  EXPECT_EQ(r.first_fatal.substr(r.first_fatal.find("fatal")),
            "fatal: (m1:1) macro and `%rep' expansion exceeds 10000000 lines in one pass");
}

TEST(Robustness, NestedRepetitionIsStoppedBeforeMemoryRunsOut) {
  std::string src;
  for (int i = 0; i < 30; ++i) src += "%rep 2\n";
  src += "nop\n";
  for (int i = 0; i < 30; ++i) src += "%endrep\n";
  pp_result r = preprocess(src);
  EXPECT_EQ(r.first_fatal, "main.asm:51: fatal: definition of `%rep' exceeds 1000000 tokens");
  EXPECT_TRUE(r.lines.empty());
}

TEST(Robustness, ExponentialExpansionStopsWithAnError) {
  std::string src = "%define x0 a\n";
  for (int i = 1; i <= 40; ++i)
    src += "%define x" + std::to_string(i) + " x" + std::to_string(i - 1) + " x" +
           std::to_string(i - 1) + "\n";
  pp_result r = preprocess(src + "x40\nafter\n");
  // The line is dropped whole.
  EXPECT_EQ(r.lines, (lines{" ", "after"}));
  EXPECT_EQ(r.messages,
            (lines{"main.asm:42: error: macro expansion of this line grows without end or is too large"}));
}

// `x` pastes `y` and `z` into `yz`, and `yz` expands to `x` again, so the expansion has no natural
// end. The long line begins with the same `x`, and its 20000 harmless words are dropped with it.
TEST(Robustness, PastingThatRecreatesItsNameStops) {
  std::string long_line = "x";
  for (int i = 0; i < 20000; ++i) long_line += " w";
  pp_result r = preprocess(lines_of({"%define x y %+ z", "%define yz x", "x", long_line.c_str(), "after"}));
  EXPECT_EQ(r.lines, (lines{" ", " ", "after"}));
  EXPECT_EQ(r.messages,
            (lines{"main.asm:3: error: macro expansion of this line grows without end or is too large",
                   "main.asm:4: error: macro expansion of this line grows without end or is too large"}));
}

// Calls nested inside a busy macro's expansion stay text, but each is
// collected to its closing parenthesis: 100,000 of them would pass over
// 5 * 10^9 tokens.  The line stops with an error; 1,000 still complete.
TEST(Robustness, CallsNestedInsideABusyMacroStop) {
  // Depth 2 gives `db f(f(1))`.
  auto nested = [](int depth) {
    std::string line = "db ";
    for (int i = 0; i < depth; ++i) line += "f(";
    line += "1";
    return line + std::string(depth, ')');
  };
  std::string deep = nested(100000), shallow = nested(1000);
  pp_result r = preprocess(lines_of({"%define f(x) x", deep.c_str(), shallow.c_str()}));
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], " ");
  // Only the outermost call is expanded, since `f` is busy while its argument is handled. What
  // remains is the same line with one level less, 999; `substr(3)` takes off the second `db `.
  EXPECT_EQ(r.lines[1], "db " + nested(999).substr(3));
  EXPECT_EQ(r.messages,
            (lines{"main.asm:2: error: macro expansion of this line grows without end or is too large"}));
}

// The limits are settings: lowered, the same input stops sooner with the
// same messages (the fuzz targets run so).
TEST(Robustness, LoweredLimitsApply) {
  // `y` names `x` at least ten times and each `x` gives ten words, so with the blanks between them
  // the line passes 100 tokens. The `%rep 100` passes 50 lines in the same way.
  pp_limits small;
  small.expansion_tokens = 100;
  small.expanded_lines = 50;
  pp_set_limits(small);
  pp_result expansion = preprocess(
      lines_of({"%define x a a a a a a a a a a", "%define y x x x x x x x x x x x", "y"}));
  pp_result lines_run = preprocess(lines_of({"%rep 100", "nop", "%endrep"}));
  // Starting again from the defaults leaves the total for the pass as the one lowered limit. Each
  // line is far too short for the limit on a single line; their sum stops the run, after some
  // lines but long before the 1000 asked for.
  small = pp_limits{};
  small.pass_expansion = 1000;
  pp_set_limits(small);
  pp_result pass_run =
      preprocess(lines_of({"%define x a a a a a a a a a a", "%rep 1000", "x", "%endrep"}));
  // The limits are global and `preprocess` does not reset them, so they have to be put back for
  // later tests. The last expectation shows it worked: 100 rounds would break the lowered limit of
  // 50.
  pp_set_limits(pp_limits{});
  EXPECT_EQ(expansion.messages,
            (lines{"main.asm:3: error: macro expansion of this line grows without end or is too large"}));
  EXPECT_EQ(lines_run.first_fatal,
            "main.asm:3: fatal: macro and `%rep' expansion exceeds 50 lines in one pass");
  EXPECT_GT(pass_run.lines.size(), 10u);
  EXPECT_LT(pass_run.lines.size(), 100u);
  EXPECT_EQ(pass_run.first_fatal.substr(pass_run.first_fatal.find("fatal")),
            "fatal: single-line macro expansion exceeds 1000 tokens in one pass");
  EXPECT_TRUE(preprocess(lines_of({"%rep 100", "nop", "%endrep"})).messages.empty());
}

// Only the number of lines, the presence of messages and the absence of a fatal error are fixed
// here; the wording is left open.
TEST(Robustness, UnbalancedBracesAndQuotes) {
  pp_result r = preprocess(lines_of({"%define f(x) <x>", "f({a", "f(", "f({a}", "%macro m 2",
                                     "[%1|%2]", "%endmacro", "m {a,b", "m {a}}, c", "x %{ y",
                                     "%ifidn '", "%endif", "%error '"}));
  EXPECT_EQ(r.lines.size(), 6u);
  EXPECT_FALSE(r.messages.empty());
  EXPECT_FALSE(r.fatal);
}

// A name met again inside its own expansion is left as it is, for plain macros, macros with
// parameters and block macros alike.
TEST(Robustness, SelfReferencesStayText) {
  pp_result r = preprocess(lines_of({"%define a a b", "%define f(x) f(x)", "a f(1)", "%macro m 0",
                                     "m", "%endmacro", "m"}));
  EXPECT_EQ(r.text(), lines_of({"a b f(1)", "m"}));
}

// The text is that of the third pass, since the harness clears the lines between passes. Labels
// starting at 0 there show that the numbering restarts with each pass.
TEST(Passes, EveryPassSeesTheSameExpansion) {
  pp_options o;
  o.passes = 3;
  pp_result r = preprocess(lines_of({"%macro m 0", "%%l:", "%endmacro", "m", "%push c", "%$x", "m",
                                     "%pop"}),
                           o);
  EXPECT_EQ(r.text(), lines_of({"..@0.l:", "..@1.x", "..@2.l:"}));
  EXPECT_TRUE(r.messages.empty());
}

// Turns each listing call into a short string such as `up 2`, so a test can compare the order of
// lines and levels. The byte output and the opening and closing of the listing are ignored.
struct recording_listing final : listing_interface {
  std::vector<std::string> events;
  void listing_open(const char*, report_fn) override {}
  void listing_close() override {}
  void listing_bytes(int32_t, const void*, uint32_t) override {}
  void listing_source_line(int kind, const char* text) override {
    events.push_back("line " + std::to_string(kind) + " " + text);
  }
  void listing_level_up(int kind) override { events.push_back("up " + std::to_string(kind)); }
  void listing_level_down(int kind) override { events.push_back("down " + std::to_string(kind)); }
};

// With a listing attached, the environment variable named after `%!` must still be recognised in a
// macro body and replaced by its value.
TEST(Listing, JoiningForTheListingChangesNoToken) {
  setenv("VEKT_PP_LISTED", "value", 1);
  recording_listing listing;
  pp_options o;
  o.listing = &listing;
  pp_result r = preprocess(lines_of({"%macro m 0", "%!VEKT_PP_LISTED x", "%endmacro", "m"}), o);
  EXPECT_EQ(r.text(), "value x\n");
  EXPECT_TRUE(r.messages.empty());
}

TEST(Listing, LinesAndLevels) {
  recording_listing listing;
  pp_options o;
  o.listing = &listing;
  o.files = {{"i.inc", "inc"}};
  pp_result r = preprocess(lines_of({"%macro q 0.nolist", "quiet", "%endmacro", "q", "%rep 1",
                                     "r", "%endrep", "%include 'i.inc'"}),
                           o);
  // Standard macro lines are not listed; the first listed line is line 1.
  ASSERT_FALSE(listing.events.empty());
  EXPECT_EQ(listing.events[0], "line 0 %macro q 0.nolist");
  // The first three events are the lines of the macro definition, so the comparison starts at the
  // call of `q`.
  std::vector<std::string> tail(listing.events.begin() + 3, listing.events.end());
  EXPECT_EQ(tail, (lines{"line 0 q", "up 2", "line 1 quiet", "down 1", "line 0 %rep 1",
                         "line 0 r", "line 0 %endrep", "up 1", "line 1 r", "down 1",
                         "line 0 %include 'i.inc'", "up 3", "line 0 inc", "down 3",
                         // the end of the main file
                         "down 3"}));
}
