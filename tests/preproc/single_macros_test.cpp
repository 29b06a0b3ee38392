// Single-line macros, contexts and the %if-family tests.
#include <gtest/gtest.h>

#include "harness.h"

using lines = std::vector<std::string>;

// Rows reuse names such as f and a, so they hold only if no definition outlives its preprocess()
// call. The row with f(a b  c , ) passes two arguments to a one-parameter f and must stay
// unexpanded; the two-parameter f of an earlier row would have taken it. In the row for g,
// f(1)f(2) gives "1 12 2" because nothing is put between adjacent expansions.
TEST(Define, ExpansionRules) {
  struct {
    const char* source;
    const char* output;
  } cases[] = {
      // The inner a is busy and stays.
      {"%define a b\n%define b a\na b\n", "a b\n"},
      {"%define f(x,y) [x+y]\nf(1, 2) f (3,4) f\n", "[1+2] [3+4] f\n"},
      {"%define f(x) [x]\nf({a,b}) f((1,2)) f( {c} )\n", "[a,b] [(1,2)] [c]\n"},
      {"%define f(x) <x>\nf(a b  c , )\n", "f(a b c , )\n"},
      {"%define f(x) x x\n%define g f(1)f(2)\ng\n", "1 12 2\n"},
      {"%define e\nx e y\n", "x  y\n"},
      {"%idefine foo 1\nFOO Foo foo\n%undef FOO\nfoo\n", "1 1 1\nfoo\n"},
      {"%define foo 1\nFOO foo\n", "FOO 1\n"},
      {"%define f(a) 1\n%define f(a,b) 2\nf(x) f(x,y)\n%undef f\nf(x)\n", "1 2\nf(x)\n"},
      // Body parameters match case-sensitively; the last duplicate wins.
      {"%define f(x,X,x) x X\nf(1,2,3)\n", "3 2\n"},
      // Only a pasted name run is expanded in the name position.
      {"%define a b\n%define a 1\na b\n", "1 b\n"},
      {"%push c\n%define %$s suf\n%define pre%$s 5\npresuf\n", "5\n"},
      {"%define a %+ b\n", ""},
      {"%define x 1\n%xdefine y x\n%define x 2\ny\n", "1\n"},
      {"%define x 1\n%define y x\n%define x 2\ny\n", "2\n"},
      {"%ixdefine z 9\nZ\n", "9\n"},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(c.source);
    // Only the text is compared here, so a row that also draws a warning still passes. Messages
    // are pinned in the Errors test.
    EXPECT_EQ(r.text(), c.output) << c.source;
  }
}

// A %+ with blanks on both sides joins its neighbours after they are expanded, and the result is
// looked up again: a %+ b becomes x and y, then xy, then joined. Written tight, as in a%+b, the
// neighbours still expand but the operator stays in the text.
TEST(Define, PastingRules) {
  struct {
    const char* source;
    const char* output;
  } cases[] = {
      {"%define cat(a,b) a %+ b\ncat(x,y) cat(x, 1)\n", "xy x1\n"},
      {"%define n 12\nv%+n v %+ n\n", "v%+12 v12\n"},
      {"%define a x\n%define b y\n%define xy joined\na%+b a %+ b\n", "x%+y joined\n"},
      {"%define mk(p) p %+ _size\nmk(point)\n", "point_size\n"},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(c.source);
    EXPECT_EQ(r.text(), c.output) << c.source;
  }
}

TEST(Define, Errors) {
  struct {
    const char* source;
    lines messages;
  } cases[] = {
      {"%define 1 x\n", {"main.asm:1: error: `%define' expects a macro identifier"}},
      {"%ixdefine\n", {"main.asm:1: error: `%ixdefine' expects a macro identifier"}},
      {"%define f(1) x\n", {"main.asm:1: error: `1': parameter identifier expected"}},
      {"%define f(a\n", {"main.asm:1: error: `)' expected to terminate macro template"}},
      {"%define f(a,\n", {"main.asm:1: error: parameter identifier expected"}},
      {"%define X 1\n%define X(y) y\nX\n",
       {"main.asm:2: warning: single-line macro `X' defined both with and without parameters"}},
      {"%define f(x) x\nf(1,2)\n",
       {"main.asm:2: warning: macro `f' exists, but not taking 2 parameters"}},
      {"%define f(x) x\nf({a}b)\n",
       {"main.asm:2: error: braces do not enclose all of macro parameter"}},
      {"%define f(x) x\nf(1\n", {"main.asm:2: error: macro call expects terminating `)'"}},
      {"%undef\n", {"main.asm:1: error: `%undef' expects a macro identifier"}},
      {"%undef x y\n", {"main.asm:1: warning: trailing garbage after macro name ignored"}},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(c.source);
    // The whole list is compared, so an extra, missing or reordered message fails the row.
    EXPECT_EQ(r.messages, c.messages) << c.source;
  }
}

// Braces keep a comma inside one argument: {a,b},c is two arguments, not three. The braces and the
// blanks around them are dropped, so ( {e} ,f) gives e|f, and {} is a valid empty argument.
TEST(Define, BracedArgumentBeforeAnother) {
  pp_result r = preprocess("%define g(x,y) x|y\ng({a,b},c) g({}, {d}) g( {e} ,f)\n");
  EXPECT_EQ(r.text(), "a,b|c |d e|f\n");
  EXPECT_TRUE(r.messages.empty());
}

// Without a closing parenthesis the argument runs to the end of the line, here "1 b", and the call
// is still expanded.
TEST(Define, MacroWithMissingParenthesisTakesTheRestOfTheLine) {
  pp_result r = preprocess("%define f(x) [x]\na f(1 b\n");
  EXPECT_EQ(r.text(), "a [1 b]\n");
}

TEST(Define, FileAndLine) {
  pp_options o;
  o.files = {{"q\"uote.inc", "__FILE__\n"}};
  pp_result r = preprocess(lines_of({"__LINE__ __FILE__", "%define here __LINE__", "", "here",
                                     "%include 'q\"uote.inc'"}),
                           o);
  EXPECT_EQ(r.text(), lines_of({"1 \"main.asm\"", "", "4", "'q\"uote.inc'"}));
}

// %assign stores the computed value, not the text: x becomes 5 and then 5*2 = 10, whereas pasting
// 2+3 into x*2 would give 8. %iassign ignores case, so y finds Y, which is 1<<4 = 16.
TEST(Assign, ValuesAndErrors) {
  pp_result r = preprocess(lines_of({"%assign x 2+3", "%assign x x*2", "%iassign Y 1<<4", "x y",
                                     "%assign z 1 2", "%assign", "%assign w", "%assign v $"}));
  EXPECT_EQ(r.text(), lines_of({"10 16"}));
  // ASSERT stops the test here, since the checks below index up to messages[4].
  ASSERT_EQ(r.messages.size(), 5u);
  EXPECT_EQ(r.messages[0], "main.asm:5: warning: trailing garbage after expression ignored");
  EXPECT_EQ(r.messages[1], "main.asm:6: error: `%assign' expects a macro identifier");
  // The first 18 characters cover just the position and severity, so the evaluator's wording may
  // change freely.
  EXPECT_EQ(r.messages[2].substr(0, 18), "main.asm:7: error:");
  // One directive yields two messages: the evaluator rejects the $, then %assign reports that it
  // got no constant.
  EXPECT_EQ(r.messages[3], "main.asm:8: error: `$' not supported in preprocess-only mode");
  EXPECT_EQ(r.messages[4], "main.asm:8: error: non-constant value given to `%assign'");
}

// Lengths leave out the quotes, and s is expanded before it is measured or cut. Positions count
// from 1, so 5 picks the last letter of 'hello'; 0 and 6 lie outside and give an empty string
// without a message.
TEST(StringFunctions, StrlenAndSubstr) {
  pp_result r = preprocess(lines_of({"%strlen n \"abc\"", "%define s 'hello'", "%strlen m s",
                                     "%substr a 'hello' 1", "%substr b s 5", "%substr c s 0",
                                     "%substr d s 6", "n m a b c d"}));
  EXPECT_EQ(r.text(), lines_of({"3 5 'h' 'o' '' ''"}));
  EXPECT_TRUE(r.messages.empty());
}

TEST(StringFunctions, Errors) {
  pp_result r = preprocess(lines_of({"%strlen", "%strlen n 12", "%substr", "%substr x 12 1",
                                     "%substr x 'ab' $"}));
  EXPECT_EQ(r.messages, (lines{
                            "main.asm:1: error: `%strlen' expects a macro identifier as first parameter",
                            "main.asm:2: error: `%strlen` requires string as second parameter",
                            "main.asm:3: error: `%substr' expects a macro identifier as first parameter",
                            "main.asm:4: error: `%substr` requires string as second parameter",
                            "main.asm:5: error: `$' not supported in preprocess-only mode",
                            "main.asm:5: error: non-constant value given to `%substr`",
                        }));
}

TEST(Contexts, PushPopReplAndLocalMacros) {
  // A local macro belongs to its context whatever number of '$' addressed
  // it: %$$v from inside finds the outer %$v, and %$$w defined from inside
  // is the outer context's %$w once the inner one is gone.  %$$u, defined
  // nowhere, becomes the outer context's label.
  pp_result r = preprocess(lines_of({"%push outer", "%define %$v outer_v", "%push inner",
                                     "%define %$v inner_v", "%define %$$w outer_w",
                                     "%$v %$$v %$$w %$$u", "%repl renamed", "%ifctx renamed",
                                     "yes", "%endif", "%pop", "%$v %$w", "%pop"}));
  // The label carries serial 0 because outer was the first context pushed. %repl renames the top
  // context without popping it, so a single %pop then brings back the outer %$v.
  EXPECT_EQ(r.text(),
            lines_of({"inner_v outer_v outer_w ..@0.u", "yes", "outer_v outer_w"}));
  EXPECT_TRUE(r.messages.empty());
}

// The stack depth decides each message. %push without a name pushes nothing, while "%push a b"
// warns and still pushes a; with c on top the depth is 2, so %$$$z, which needs 3, is told there
// are 2 levels.
TEST(Contexts, DepthMessages) {
  pp_result r = preprocess(lines_of({"%$x", "%push a", "%$$y", "%pop", "%pop", "%push", "%repl",
                                     "%push a b", "%push c", "%$$$z"}));
  EXPECT_EQ(r.messages,
            (lines{"main.asm:1: error: `%$x': context stack is empty",
                   // once while expanding, once while mangling
                   "main.asm:1: error: `%$x': context stack is empty",
                   "main.asm:3: error: `%$$y': context stack is only 1 level deep",
                   "main.asm:3: error: `%$$y': context stack is only 1 level deep",
                   "main.asm:5: error: `%pop': context stack is already empty",
                   "main.asm:6: error: `%push' expects a context identifier",
                   "main.asm:7: error: `%repl' expects a context identifier",
                   "main.asm:8: warning: trailing garbage after `%push' ignored",
                   "main.asm:10: error: `%$$$z': context stack is only 2 levels deep",
                   "main.asm:10: error: `%$$$z': context stack is only 2 levels deep"}));
}

// A parameter range matches when it overlaps the macro's own: m2 takes 1-3, so 0-1 and 0+ match
// while 4-5 and 4+ do not. %ifidn expands macros, skips blanks after the comma but counts those
// before it, and treats the quote character as part of a string.
TEST(Conditions, Tests) {
  struct {
    const char* condition;
    bool result;
  } cases[] = {
      {"%if 3 > 2", true},
      {"%if 1 == 2 || 0", false},
      {"%if (1 < 2) && (2 <= 2)", true},
      {"%ifdef DEF", true},
      {"%ifdef nothing DEF", true},
      {"%ifndef DEF", false},
      {"%ifdef FN", true},
      {"%ifdef def", false},
      {"%ifdef IDEF", true},
      {"%ifdef idef", true},
      {"%ifidn a, a", true},
      {"%ifidn a , a", false},
      {"%ifidn a,  a", true},
      {"%ifidn a,A", false},
      {"%ifidni a,A", true},
      {"%ifidn 'a',\"a\"", false},
      {"%ifidn DEF, 1", true},
      {"%ifnidn a,b", true},
      {"%ifmacro m2", true},
      {"%ifmacro m2 2", true},
      {"%ifmacro m2 4", false},
      {"%ifmacro m2 4-5", false},
      {"%ifmacro m2 0-1", true},
      {"%ifmacro m2 4+", false},
      {"%ifmacro m2 0+", true},
      {"%ifmacro gr 9", true},
      {"%ifmacro M2", false},
      {"%ifnmacro nosuch", true},
      {"%ifid x", true},
      {"%ifid 1", false},
      {"%ifnum DEF", true},
      {"%ifstr 'x'", true},
      {"%ifnstr x", true},
      {"%ifctx", false},
  };
  for (const auto& c : cases) {
    // Definitions produce no output lines, so the text is exactly the branch taken.
    std::string src = lines_of({"%define DEF 1", "%define FN(a) a", "%idefine idef",
                                "%macro m2 1-3", "%endmacro", "%imacro gr 1+", "%endmacro"});
    src += std::string(c.condition) + "\nT\n%else\nF\n%endif\n";
    pp_result r = preprocess(src);
    EXPECT_EQ(r.text(), c.result ? "T\n" : "F\n") << c.condition;
    // The conditional keeps messages[0] from being read on an empty list, because the streamed
    // operands are evaluated only on failure but must still be valid then.
    EXPECT_TRUE(r.messages.empty()) << c.condition << ": " << (r.messages.empty() ? "" : r.messages[0]);
  }
}

TEST(Conditions, Errors) {
  struct {
    const char* condition;
    // Null means that some message must appear but its wording is not pinned.
    const char* message;
  } cases[] = {
      {"%if", nullptr},
      {"%if 1 2", "main.asm:1: warning: trailing garbage after expression ignored"},
      {"%ifdef 1", "main.asm:1: error: `%ifdef' expects macro identifiers"},
      {"%ifidn a", "main.asm:1: error: `%ifidn' expects two comma-separated arguments"},
      {"%ifidn a,a,a", "main.asm:1: error: `%ifidn': more than one comma on line"},
      {"%ifmacro 1", "main.asm:1: error: `%ifmacro' expects a macro name"},
      {"%ifmacro m x", "main.asm:1: error: `%ifmacro' expects a parameter count or nothing"},
      {"%ifmacro m 1-x", "main.asm:1: error: `%ifmacro' expects a parameter count after `-'"},
      {"%ifmacro m 3-1", "main.asm:1: error: minimum parameter count exceeds maximum"},
      {"%ifmacro m 1x", "main.asm:1: error: unable to parse parameter count `1x'"},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(std::string(c.condition) + "\n%endif\n");
    // Guards the messages[0] access below; a row without a message ends the whole test, not just
    // that row.
    ASSERT_FALSE(r.messages.empty()) << c.condition;
    if (c.message) {
      EXPECT_EQ(r.messages[0], c.message) << c.condition;
    }
  }
  pp_result ctx = preprocess(lines_of({"%push a", "%ifctx 1", "%endif"}));
  EXPECT_EQ(ctx.messages, (lines{"main.asm:2: error: `%ifctx' expects context identifiers"}));
}
