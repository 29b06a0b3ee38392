// Directive dispatch, the conditional state machine, %line, %error,
// %clear and the TASM-compatible frame directives.
#include <gtest/gtest.h>

#include "harness.h"

using lines = std::vector<std::string>;

// Every case runs on its own and must give no message, so what is skipped matters as much as what
// is emitted. In the second case `%elif 1/0` follows a branch already taken: its expression is not
// evaluated, or the division by zero would be reported. In the `%if 0` / `%if 1/0` case the inner
// conditional and `%bogus` lie in a dead branch and pass unnoticed.
TEST(Conditional, StateMachine) {
  struct {
    const char* source;
    const char* output;
  } cases[] = {
      {"%if 0\na\n%elif 1\nb\n%elif 1\nc\n%else\nd\n%endif\n", "b\n"},
      {"%if 1\na\n%elif 1/0\nb\n%endif\n", "a\n"},
      // %else twice switches back.
      {"%if 0\na\n%else\nb\n%else\nc\n%endif\n", "b\n"},
      {"%if 1\na\n%else\nb\n%else\nc\n%endif\n", "a\nc\n"},
      // %elif after %else is evaluated when the %else branch is not emitted.
      {"%if 1\na\n%else\nb\n%elif 1\nc\n%endif\n", "a\nc\n"},
      {"%if 0\na\n%else\nb\n%elif 1\nc\n%endif\n", "b\n"},
      {"%if 0\n%if 1/0\nx\n%else\ny\n%endif\n%bogus\n%endif\nz\n", "z\n"},
      {"%if 1\n%if 0\na\n%else\nb\n%endif\n%else\nc\n%endif\n", "b\n"},
      {"%ifdef X\na\n%elifndef X\nb\n%endif\n", "b\n"},
      {"%if 0\n%elifidn a,a\nidn\n%endif\n", "idn\n"},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(c.source);
    EXPECT_EQ(r.text(), c.output) << c.source;
    // `r.messages[0]` is evaluated only when the assertion fails, which means there is at least
    // one message; with an empty vector the index is never reached.
    EXPECT_TRUE(r.messages.empty()) << c.source << r.messages[0];
  }
}

TEST(Conditional, UnknownDirectives) {
  pp_result r = preprocess(lines_of({"%bogus 1", "%if 0", "%bogus 2", "%endif", "%arg x:word"}));
  EXPECT_EQ(r.text(), lines_of({"%bogus 1", "%arg x:word"}));
  EXPECT_EQ(r.messages, (lines{"main.asm:1: error: unknown preprocessor directive `%bogus'",
                               "main.asm:5: error: unknown preprocessor directive `%arg'"}));
}

TEST(Conditional, Messages) {
  struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"%endif\n", "main.asm:1: fatal: `%endif': no matching `%if'"},
      {"%else\n", "main.asm:1: fatal: `%else': no matching `%if'"},
      {"%elifnum 1\n", "main.asm:1: fatal: `%elifnum': no matching `%if'"},
      {"%if 1\n", "main.asm:1: fatal: expected `%endif' before end of file"},
  };
  for (const auto& c : cases) EXPECT_EQ(preprocess(c.source).first_fatal, c.message) << c.source;

  pp_result r = preprocess(lines_of({"%if 1", "%else junk", "%endif junk", "%if 0", "%endif x"}));
  // The %endif of a branch not taken is checked while nothing is emitted.
  EXPECT_EQ(r.messages, (lines{"main.asm:2: warning: trailing garbage after `%else' ignored"}));
  // An %if left open in a branch that is not taken ends its file silently.
  r = preprocess(lines_of({"%if 0", "x"}));
  EXPECT_TRUE(r.messages.empty());
}

// A conditional has to be opened and closed in the same file. The `%endif` in close.inc does not
// see the `%if` of main.asm, and the `%if` in open.inc is fatal at the end of that file, before
// the including file goes on.
TEST(Conditional, StaysWithinItsFile) {
  pp_options o;
  o.files = {{"close.inc", "%endif\n"}, {"open.inc", "%if 1\n"}};
  pp_result r = preprocess(lines_of({"%if 1", "%include 'close.inc'", "%endif"}), o);
  EXPECT_EQ(r.first_fatal, "close.inc:1: fatal: `%endif': no matching `%if'");
  r = preprocess(lines_of({"%include 'open.inc'", "x"}), o);
  EXPECT_EQ(r.first_fatal, "open.inc:1: fatal: expected `%endif' before end of file");
}

TEST(Conditional, DeepNesting) {
  std::string src;
  // Each round opens exactly one level: `%if 1` for odd `i`, an untaken `%ifdef` with its `%else`
  // for even `i`. All levels therefore emit, and 10000 `%endif` lines close them.
  for (int i = 0; i < 10000; ++i) src += i % 2 ? "%if 1\n" : "%ifdef NOTHING\n%else\n";
  src += "deep\n";
  for (int i = 0; i < 10000; ++i) src += "%endif\n";
  pp_result r = preprocess(src + "after\n");
  EXPECT_EQ(r.text(), lines_of({"deep", "after"}));
}

TEST(Line, SetsNumberIncrementAndName) {
  pp_result r = preprocess(lines_of({"%line 100+2", "__LINE__", "__LINE__", "%line 7 other.c",
                                     "__LINE__ __FILE__", "%line 1+0 a b", "__LINE__ __FILE__",
                                     "__LINE__"}));
  EXPECT_EQ(r.text(), lines_of({"102", "104", "8 \"other.c\"", "1 \"a b\"", "1"}));
  // A malformed `%line` changes nothing: the three messages still carry the positions 1, 2 and 3.
  r = preprocess(lines_of({"%line", "%line 5+", "%line x"}));
  EXPECT_EQ(r.messages, (lines{"main.asm:1: error: `%line' expects line number",
                               "main.asm:2: error: `%line' expects line increment",
                               "main.asm:3: error: `%line' expects line number"}));
}

TEST(Error, QuotedFormIsAnErrorAndExpandsMacros) {
  pp_result r = preprocess(lines_of({"%define WHO world", "%error \"hello WHO\"", "%error bare WHO",
                                     "%error 'single' x"}));
  EXPECT_EQ(r.messages, (lines{"main.asm:2: error: hello world", "main.asm:3: warning: bare world",
                               "main.asm:4: error: single"}));
  EXPECT_TRUE(r.lines.empty());
}

// `a` and `m` come out as plain words because both definitions are gone, while `%$l` still gives
// 2. The junk after `%clear` only causes a warning and does not stop the clearing.
TEST(Clear, RemovesGlobalMacrosButKeepsContextLocals) {
  pp_result r = preprocess(lines_of({"%define a 1", "%macro m 0", "in m", "%endmacro", "%push c",
                                     "%define %$l 2", "%clear junk", "a m %$l"}));
  EXPECT_EQ(r.text(), lines_of({"a m 2"}));
  EXPECT_EQ(r.messages, (lines{"main.asm:7: warning: trailing garbage after `%clear' ignored"}));
}

// Without `%stacksize`, arguments start at ebp+8 and even a word or a byte takes a slot of 4
// bytes: 8, 12, 16. The small model starts at bp+6 and a word takes 2 bytes, so `q` is at bp+8;
// the large model starts at bp+4. Locals go downwards and add their slots to `%$localsize`, 4 + 4
// = 8, which is why a context is pushed and the variable set first.
TEST(Tasm, ArgLocalAndStacksize) {
  pp_options o;
  o.tasm = 1;
  pp_result r = preprocess(lines_of({"%arg a:word, b:dword, c:byte", "a b c", "%stacksize small",
                                     "%arg a:word,q:qword", "a q", "%stacksize large", "%arg a:tword",
                                     "a", "%stacksize flat", "%push proc", "%assign %$localsize 0",
                                     "%local x:dword, y:byte", "x y %$localsize", "%pop"}),
                           o);
  EXPECT_EQ(r.text(), lines_of({"(ebp+8) (ebp+12) (ebp+16)", "(bp+6) (bp+8)", "(bp+4)",
                                "(ebp-4) (ebp-8) 8"}));
  EXPECT_TRUE(r.messages.empty()) << r.messages[0];
}

TEST(Tasm, DirectiveWordsAndErrors) {
  pp_options o;
  o.tasm = 1;
  o.files = {{"t.inc", "included\n"}};
  pp_result r = preprocess(lines_of({"  IF 1", "one", "else", "two", "endif", "ifdifi a,b", "x",
                                     "endif", "include 't.inc'", "ideal", "END", "%stacksize",
                                     "%stacksize huge", "%arg", "%arg a", "%arg a:", "%arg a:big",
                                     "%local z"}),
                           o);
  // A line whose only word expands to nothing is left as one blank.
  EXPECT_EQ(r.text(), lines_of({"one", "included", " ", " "}));
  EXPECT_EQ(r.messages, (lines{"main.asm:12: error: `%stacksize' missing size parameter",
                               "main.asm:13: error: `%stacksize' invalid size type",
                               "main.asm:14: error: `%arg' missing argument parameter",
                               "main.asm:15: error: Syntax error processing `%arg' directive",
                               "main.asm:16: error: `%arg' missing size type parameter",
                               "main.asm:17: error: Invalid size type for `%arg' missing directive",
                               "main.asm:18: error: Syntax error processing `%local' directive"}));
}

TEST(Tasm, LongNamesDoNotOverrunTheDefinition) {
  pp_options o;
  o.tasm = 1;
  std::string name(1000, 'n');
  // The name is used whole: had it been cut short in the definition, the second line would come
  // out as the name and not as its offset.
  pp_result r = preprocess("%arg " + name + ":word\n" + name + "\n", o);
  EXPECT_EQ(r.text(), "(ebp+8)\n");
}
