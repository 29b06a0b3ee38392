// Multi-line macros, parameters, labels, %rotate and %rep.
#include <gtest/gtest.h>

#include "harness.h"

using lines = std::vector<std::string>;

// Missing arguments are filled from the defaults by position: with `1-3 5,6` the defaults stand
// for %2 and %3, so `m 1` gives 1, 5, 6 and `m 1,2` gives 1, 2, 6. A `+` makes the last parameter
// take the rest of the line, commas included. Braces keep a comma or blanks inside one argument
// and are themselves removed. A call with a lone comma counts as one argument, a call with nothing
// as none.
TEST(BlockMacro, Calls) {
  struct {
    const char* source;
    const char* output;
  } cases[] = {
      {"%macro m 1-3 5,6\n<%1|%2|%3>\n%endmacro\nm 1\nm 1,2\nm 1,2,3\n", "<1|5|6>\n<1|2|6>\n<1|2|3>\n"},
      {"%macro m 1+\n[%1]\n%endmacro\nm a, b ,c\n", "[a, b ,c]\n"},
      {"%macro m 1-2+\n[%1][%2]\n%endmacro\nm a, b, c\n", "[a][b, c]\n"},
      {"%macro m 2\n[%1][%2]\n%endmacro\nm {a,b},c\nm { x } , y\n", "[a,b][c]\n[ x ][y]\n"},
      {"%macro m 0-*\n%0\n%endmacro\nm\nm a\nm a,b,c\nm ,\n", "0\n1\n3\n1\n"},
      {"%macro m 3\n%1%2 %3%3\n%endmacro\nm x,1,2\n", "x1 22\n"},
      {"%imacro M 0\nhit\n%endmacro\nm\nM\n", "hit\nhit\n"},
      {"%macro m 0\nhit\n%endmacro\nM\n", "M\n"},
      {"%macro m 1\none %1\n%endmacro\n%macro m 2\ntwo %1 %2\n%endmacro\nm a\nm a,b\n",
       "one a\ntwo a b\n"},
      // The inner call of a macro to itself stays text.
      {"%macro r 0\nbefore\nr\nafter\n%endmacro\nr\n", "before\nr\nafter\n"},
      {"%macro inner 1\n(%1)\n%endmacro\n%macro outer 1\ninner %1\ninner x%1\n%endmacro\nouter 7\n",
       "(7)\n(x7)\n"},
      {"%define W word\n%macro m 1\nW %1\n%endmacro\nm W\n", "word word\n"},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(c.source);
    EXPECT_EQ(r.text(), c.output) << c.source;
    EXPECT_TRUE(r.messages.empty()) << c.source << r.messages[0];
  }
}

// Same name and same parameter count: the warning is given at the line of the second `%macro`, and
// the call takes the newer body.
TEST(BlockMacro, NewerDefinitionShadowsTheOlder) {
  pp_result r = preprocess("%macro m 0\nold\n%endmacro\n%macro m 0\nnew\n%endmacro\nm\n");
  EXPECT_EQ(r.text(), "new\n");
  EXPECT_EQ(r.messages, (lines{"main.asm:4: warning: redefining multi-line macro `m'"}));
}

// Rotations add up within one call. From a b c, 1 gives b c a and -1 goes back; -4 with three
// parameters is the same as one step to the right, c a b. `%+1` writes the condition code in lower
// case and `%-1` its opposite: e and ne, po and pe, nae and ae.
TEST(BlockMacro, RotateAndConditionCodes) {
  pp_result r = preprocess(lines_of({"%macro m 3", "%1 %2 %3", "%rotate 1", "%1 %2 %3", "%rotate -1",
                                     "%1 %2 %3", "%rotate -4", "%1 %2 %3", "%endmacro", "m a,b,c",
                                     "%macro j 1", "j%+1 x", "j%-1 x", "%endmacro", "j e", "j PO",
                                     "j nae"}));
  EXPECT_EQ(r.text(), lines_of({"a b c", "b c a", "a b c", "c a b", "je x", "jne x", "jpo x",
                                "jpe x", "jnae x", "jae x"}));
  EXPECT_TRUE(r.messages.empty());
}

// A parameter that cannot serve as a condition code is reported and replaced by nothing, so the
// line is still emitted as `j x`. `cxz` is a valid code but has no opposite, which is why its
// message differs from that for `eax`. `%+2` fails in both calls because the macro takes one
// parameter.
TEST(BlockMacro, ConditionCodeErrors) {
  pp_result r = preprocess(lines_of({"%macro j 1", "j%-1 x", "j%+2 y", "%endmacro", "j cxz", "j eax"}));
  EXPECT_EQ(r.text(), lines_of({"j x", "j y", "j x", "j y"}));
  EXPECT_EQ(r.messages, (lines{"main.asm:5: error: (j:1) condition code `cxz' is not invertible",
                               "main.asm:5: error: (j:2) macro parameter 2 is not a condition code",
                               "main.asm:6: error: (j:1) macro parameter 1 is not a condition code",
                               "main.asm:6: error: (j:2) macro parameter 2 is not a condition code"}));
}

// Macro calls and pushed contexts draw their numbers from one counter. The two calls take 0 and 1,
// `%push` takes 2 and the last call 3, so a `%%` label cannot clash with a `%$` label of the same
// name.
TEST(BlockMacro, LocalLabelsAreDistinctPerCall) {
  pp_result r = preprocess(lines_of({"%macro m 0", "%%skip: jmp %%skip", "%endmacro", "m", "m",
                                     "%push c", "%$x", "m"}));
  EXPECT_EQ(r.text(), lines_of({"..@0.skip: jmp ..@0.skip", "..@1.skip: jmp ..@1.skip",
                                "..@2.x", "..@3.skip: jmp ..@3.skip"}));
}

// A label before a call is put on a line of its own ahead of the body, with a colon added if it
// had none. The last case calls no macro, so its line stays in one piece.
TEST(BlockMacro, LabelForms) {
  struct {
    const char* call;
    const char* output;
  } cases[] = {
      {"lbl: m x", "lbl: \nbody x\n"},
      {"lbl m x", "lbl :\nbody x\n"},
      {"lbl:m x", "lbl:\nbody x\n"},
      {"lbl : m x", "lbl : \nbody x\n"},
      {"lbl: other x", "lbl: other x\n"},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(lines_of({"%macro m 1", "body %1", "%endmacro", c.call}));
    EXPECT_EQ(r.text(), c.output) << c.call;
  }
  // A body that uses `%00` places the label itself, so no separate label line appears. The value
  // is the name without its colon, and it is empty for a call without a label.
  pp_result r = preprocess(lines_of({"%macro m 1", "%00: db %1", "x%00", "%endmacro", "here: m 1",
                                     "m 2"}));
  EXPECT_EQ(r.text(), lines_of({"here: db 1", "xhere", ": db 2", "x"}));
}

// The full list of messages is compared, so a follow-up error would fail a case too. After a bad
// parameter count the `%endm` is still accepted, whereas `%macro 1` and a bare `%rep` open no
// block and cause no end-of-file error. Redefinition depends on overlapping counts: `1-2` and
// `2-3` share 2 and warn, while 4 is free and `M` is another name.
TEST(BlockMacro, DefinitionMessages) {
  struct {
    const char* source;
    lines messages;
  } cases[] = {
      {"%macro m 1-3\n%endmacro\nm\n", {"main.asm:3: warning: macro `m' exists, but not taking 0 parameters"}},
      {"%macro 1\n", {"main.asm:1: error: `%macro' expects a macro name"}},
      {"%imacro m\n%endm\n", {"main.asm:1: error: `%imacro' expects a parameter count"}},
      {"%macro m x\n%endm\n", {"main.asm:1: error: `%macro' expects a parameter count"}},
      {"%macro m 1-x\n%endm\n", {"main.asm:1: error: `%macro' expects a parameter count after `-'"}},
      {"%macro m 3-1\n%endm\n", {"main.asm:1: error: minimum parameter count exceeds maximum"}},
      {"%macro m 1z\n%endm\n", {"main.asm:1: error: unable to parse parameter count `1z'"}},
      {"%macro m 1-2\n%endm\n%macro m 2-3\n%endm\n%macro M 2\n%endm\n%macro m 4\n%endm\n",
       {"main.asm:3: warning: redefining multi-line macro `m'"}},
      {"%endmacro\n", {"main.asm:1: error: `%endmacro': not defining a macro"}},
      {"%rep 2\n%ENDM\n%endrep\n", {"main.asm:2: error: `%ENDM': not defining a macro"}},
      {"%endrep\n", {"main.asm:1: error: `%endrep': no matching `%rep'"}},
      {"%exitrep\n", {"main.asm:1: error: `%exitrep' not within `%rep' block"}},
      {"%rep\nx\n", {"main.asm:1: error: `%rep' expects a repeat count"}},
      {"%rep 1 2\n%endrep\n", {"main.asm:1: warning: trailing garbage after expression ignored"}},
      {"%macro m 0\n", {"main.asm:1: error: end of file while still defining macro `m'"}},
      {"%rep 2\n", {"main.asm:1: error: end of file while still defining macro `%rep'"}},
      {"%1 %%x\n", {"main.asm:1: error: `%1': not in a macro call",
                    "main.asm:1: error: `%%x': not in a macro call"}},
      {"%rotate\n", {"main.asm:1: error: `%rotate' missing rotate count"}},
      {"%rotate 1\n", {"main.asm:1: error: `%rotate' invoked outside a macro call"}},
      {"%macro m 0\n%rotate 1\n%endm\nm\n",
       {"main.asm:4: error: (m:1) `%rotate' invoked within macro without parameters"}},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(c.source);
    EXPECT_EQ(r.messages, c.messages) << c.source;
  }
}

// A second macro definition is not stored as part of the body being collected; it stops the run at
// its own line.
TEST(BlockMacro, NestedDefinitionIsFatal) {
  pp_result r = preprocess(lines_of({"%macro a 0", "%imacro b 0"}));
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.first_fatal, "main.asm:2: fatal: `%imacro': already defining a macro");
}

// Directives in a body run at the call. `%if X` and the text line both see X as 1, and the
// `%define` in the body then changes X for the line after the call. `%undef` is not the first word
// of its line, so it stays text.
TEST(BlockMacro, BodiesAreStoredUnexpanded) {
  pp_result r = preprocess(lines_of({"%define X 1", "%macro m 0", "%if X", "X %undef", "%define X 2",
                                     "%endif", "%endmacro", "m", "X"}));
  EXPECT_EQ(r.text(), lines_of({"1 %undef", "2"}));
}

// A count of zero or less drops the block without a message. `%exitrep` also ends the current
// round, so `second` never appears, and in the `i == 2` case only 0 and 1 are emitted. The count
// is macro-expanded and evaluated, so `N*2` with N as 2 gives four rounds.
TEST(Rep, Counts) {
  struct {
    const char* source;
    const char* output;
  } cases[] = {
      {"%assign i 0\n%rep 3\ni\n%assign i i+1\n%endrep\n", "0\n1\n2\n"},
      {"%rep 0\nx\n%endrep\n%rep -2\ny\n%endrep\nz\n", "z\n"},
      {"%rep 2\na\n%rep 3\nb\n%endrep\n%endrep\n", "a\nb\nb\nb\na\nb\nb\nb\n"},
      {"%rep 3\nfirst\n%exitrep\nsecond\n%endrep\nafter\n", "first\nafter\n"},
      {"%assign i 0\n%rep 10\n%if i == 2\n%exitrep\n%endif\ni\n%assign i i+1\n%endrep\n", "0\n1\n"},
      {"%rep .nolist 2\nq\n%endrep\n", "q\nq\n"},
      {"%define N 2\n%rep N*2\nr\n%endrep\n", "r\nr\nr\nr\n"},
      // A nested block is unrolled into the outer one while that is being
      // collected, so its %exitrep ends the outer block.
      {"%rep 2\n%rep 3\nin\n%exitrep\n%endrep\nout\n%endrep\n", "in\n"},
      {"%macro m 1\n%rep %1\nx%1\n%endrep\n%endmacro\nm 2\n", "x2\nx2\n"},
  };
  for (const auto& c : cases) {
    pp_result r = preprocess(c.source);
    EXPECT_EQ(r.text(), c.output) << c.source;
    EXPECT_TRUE(r.messages.empty()) << c.source << r.messages[0];
  }
}

// The block holds the `%include` line and not the text of the file, so the file is read afresh in
// each round and `__LINE__` is 1 both times.
TEST(Rep, IncludeInsideRepeatsTheInclude) {
  pp_options o;
  o.files = {{"i.inc", "inc __LINE__\n"}};
  pp_result r = preprocess(lines_of({"%rep 2", "%include 'i.inc'", "%endrep", "end"}), o);
  EXPECT_EQ(r.text(), lines_of({"inc 1", "inc 1", "end"}));
}

// A `%rep` opened in a macro body has to be closed before that expansion ends; `%endmacro` does
// not close it.
TEST(Rep, UnclosedRepInsideAMacroIsFatal) {
  pp_result r = preprocess(lines_of({"%macro m 0", "%rep 2", "%endmacro", "m"}));
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.first_fatal,
            "main.asm:4: fatal: (m:1) `%rep' without `%endrep' within expansion of macro `m'");
}

// A count that cannot be evaluated opens no block, so the `%endrep` on the next line is reported
// as well.
TEST(Rep, NonConstantCount) {
  pp_result r = preprocess(lines_of({"%rep x", "%endrep"}));
  EXPECT_EQ(r.messages, (lines{"main.asm:1: error: symbol references not supported in preprocess-only mode",
                               "main.asm:1: error: non-constant value given to `%rep'",
                               "main.asm:2: error: `%endrep': no matching `%rep'"}));
}

// Parameters are hidden while an included file is read: `%1` is an error there and expands to
// nothing. They are back on the line after the `%include`, where `b %1` gives `b 5`.
TEST(BlockMacro, IncludedFileHasNoActiveMacro) {
  pp_options o;
  o.files = {{"in.inc", "inc %1\n"}};
  pp_result r = preprocess(lines_of({"%macro m 1", "a %1", "%include 'in.inc'", "b %1", "%endmacro",
                                     "m 5"}),
                           o);
  EXPECT_EQ(r.text(), lines_of({"a 5", "inc ", "b 5"}));
  EXPECT_EQ(r.messages, (lines{"in.inc:1: error: `%1': not in a macro call"}));
}

TEST(Rep, BlockOpenedInAnIncludedFileReturnsToTheMacro) {
  // The block ends where %endrep was met, inside the macro's expansion: the
  // macro's parameters are still there for the lines after it.
  pp_options o;
  o.files = {{"r.inc", "%rep 2\n"}};
  pp_result r = preprocess(lines_of({"%macro m 1", "%include 'r.inc'", "in %1", "%endrep",
                                     "after %1", "%endmacro", "m 7"}),
                           o);
  EXPECT_EQ(r.text(), lines_of({"in 7", "in 7", "after 7"}));
  EXPECT_TRUE(r.messages.empty()) << r.messages[0];
}

TEST(BlockMacro, MessagesNameTheMacroAndItsLine) {
  pp_result r = preprocess(lines_of({"%macro m 0", "ok", "%error inside", "%rep 1", "%error in rep",
                                     "%endrep", "%endmacro", "m"}));
  EXPECT_EQ(r.messages, (lines{"main.asm:8: warning: (m:2) inside",
                               "main.asm:8: warning: in rep"}));
}

// The expansion in progress keeps its body and its parameters after `%clear`. Later words `m` find
// no definition and stay text, even with a matching argument count.
TEST(BlockMacro, ClearInsideAnExpansionFinishesIt) {
  pp_result r = preprocess(lines_of({"%macro m 1", "%clear", "still %1", "m", "%endmacro", "m 3",
                                     "m 4"}));
  EXPECT_EQ(r.text(), lines_of({"still 3", "m", "m 4"}));
}
