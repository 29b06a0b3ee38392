/*
 * Feeds expression text, or ready-made tokens, to expr_evaluate and compares the resulting vector
 * of typed terms, the token left over and the captured reports with expected values. The fixture
 * refills a file-wide symbol table, hands the evaluator callbacks onto it, and clears the globals
 * that would carry over between tests. Its eval() points the line scanner at a buffer owned by the
 * fixture, and messages() turns the reports captured since the last clear into strings. The
 * closing test skips evaluation and runs the vec_ predicates on vectors written out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/corelib.h"
#include "frontend/eval.h"
#include "frontend/keywords.h"
#include "frontend/scanner.h"
#include "output/formats.h"
#include "tests/frontend/report_capture.h"

// An output format whose only working operation is fmt_base_segment: the
// base of segment s is s itself, except for the segments listed in
// no_base, which have none.
struct base_format final : out_format {
  std::vector<int32_t> no_base;
  base_format() : out_format("test", "test", null_debug_list, nullptr) {}
  void fmt_init(FILE*, report_fn, define_symbol_fn, evaluator_fn) override {}
  int fmt_option(int, char**) override { return 0; }
  void fmt_output(int32_t, const void*, uint32_t, int32_t, int32_t) override {}
  void fmt_symbol(const char*, int32_t, int32_t, int, const char*) override {}
  int32_t fmt_section(char*, int, int*) override { return 0; }
  // The evaluator asks with the segment number plus one: for label1 in segment 2 it queries 3, so
  // a test that wants `seg label1` to have no base must list 3, not 2, in no_base.
  int32_t fmt_base_segment(int32_t segment) override {
    for (int32_t s : no_base)
      if (s == segment) return NO_SEG;
    return segment;
  }
  int fmt_directive(char*, char*, int) override { return 0; }
  void fmt_output_name(const char*, char*, report_fn) override {}
  void fmt_finish(int) override {}
};

// What lookup() hands out for a name. Segments here are even for ordinary sections and odd for
// segment bases, ABS_FRAME_BIT marks an absolute frame, and NO_SEG makes the symbol a plain
// number.
struct symbol {
  int32_t segment, offset;
  bool external;
};

// File-wide because lookup and is_external receive only a name and have no state argument through
// which to reach the fixture. SetUp assigns the whole map, so no test sees another's symbols.
static std::map<std::string, symbol> symbols;

// Returns 0 for a missing name and leaves both outputs unwritten. The evaluator then treats the
// name as a forward reference, or as an error when the expression is critical.
static int lookup(const char* name, int32_t* segment, int32_t* offset) {
  auto it = symbols.find(name);
  if (it == symbols.end()) return 0;
  *segment = it->second.segment;
  *offset = it->second.offset;
  return 1;
}

// Answers for names that lookup() does not know as well: "undefined_extern" is external yet has no
// entry, which lets one name be both a forward reference and an external.
static int is_external(const char* name) {
  auto it = symbols.find(name);
  if (it != symbols.end()) return it->second.external;
  return std::strcmp(name, "undefined_extern") == 0;
}

using terms = std::vector<std::pair<int32_t, int32_t>>;

// Copies terms up to the terminator, whose type is 0, so v must not be null. Zero-valued terms are
// kept, and order counts in comparisons: a test that uses this pins the exact vector, not just its
// sum.
static terms to_terms(const expr_term* v) {
  terms out;
  for (; v->type; ++v) out.push_back({v->type, v->value});
  return out;
}

// Every test starts from the same symbols and location and from an empty report list. Reports pile
// up within a test until it clears captured_reports itself.
class Eval : public ::testing::Test {
 protected:
  base_format format;
  // Segment 4, offset 0x10, position known: this is what `$` evaluates to unless a test changes
  // it.
  asm_location location{4, 0x10, 1};
  // Holds the text that line_scan_pos points into. It is a member so that the buffer outlives
  // eval() and a test can go on scanning after the expression.
  std::string line;
  token tok;

  void SetUp() override {
    symbols = {
        {"label1", {2, 0x100, false}},  {"label2", {2, 0x180, false}},
        {"other", {6, 0x20, false}},    {"odd_base", {5, 0, false}},
        {"in_odd", {5, 0x30, false}},   {"frame", {ABS_FRAME_BIT | 0x1234, 5, false}},
        {"constant", {NO_SEG, 77, false}}, {"ext", {8, 0, true}},
    };
    // The evaluator gets the address of location, not a copy, so a test may change location.known
    // afterwards and the next evaluation sees it.
    eval_set_context(&format, lookup, &location);
    eval_set_external_test(is_external);
    // A global that decides whether `$` follows location or the absolute position. Left set, it
    // would change the meaning of `$` in later tests, hence the reset here and again in TearDown.
    in_absolute = 0;
    captured_reports.clear();
  }

  void TearDown() override {
    in_absolute = 0;
    line_scan_reset();
  }

  // Evaluates text with the standard scanner; the token after the
  // expression stays in tok.
  expr_term* eval(const char* text, int critical = 0, int* flags = nullptr,
                  ea_hint* hints = nullptr) {
    line = text;
    line_scan_reset();
    line_scan_pos = line.data();
    // TK_NONE tells the evaluator to fetch the first token itself. With a stale type left from the
    // previous expression it would take that token as the start of this one.
    tok.type = TK_NONE;
    return expr_evaluate(line_scan, nullptr, &tok, flags, critical,
                         capture_report, hints);
  }

  // Texts of the captured reports in the order they arrived. It also checks that each has exactly
  // the severity SEV_ERROR, and it does not clear the list, so consecutive failures show up
  // together.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const captured_report& r : captured_reports) {
      EXPECT_EQ(r.flags, SEV_ERROR) << r.text;
      out.push_back(r.text);
    }
    return out;
  }
};

struct value_case {
  const char* text;
  int32_t value;
};

// `/`, `%` and `>>` work on unsigned values: -1/2 is 0xFFFFFFFF/2 = 0x7FFFFFFF, and -1>>28 is 15.
// `//` and `%%` are signed and truncate towards zero, so -7//2 is -3 with remainder -1. Shift
// counts are taken modulo 32: 1<<33 shifts by 1, and 1<<-1 shifts by 31. The smallest integer
// divided by -1 must wrap to itself, because the plain C++ division overflows.
TEST_F(Eval, ArithmeticAndPrecedence) {
  // Precedence shows where another grouping would change the result: 1+2<<3 is (1+2)<<3 = 24,
  // 12^10&6 is 12^(10&6) = 12^2 = 14, and 1|2&0 is 1|(2&0) = 1.
  const value_case cases[] = {
      {"3+4*2", 11},          {"(3+4)*2", 14},         {"1<<33", 2},
      {"-1>>28", 15},         {"-7//2", -3},           {"-7%%2", -1},
      {"7//-2", -3},          {"7%%-2", 1},            {"7/2", 3},
      {"-1/2", 0x7FFFFFFF},   {"-1%10", 5},            {"100/10/5", 2},
      {"2*3*4", 24},          {"10-3-2", 5},           {"~0", -1},
      {"-(2+3)", -5},         {"+5", 5},               {"- -5", 5},
      {"1+2<<3", 24},         {"6&3|8^1", 11},         {"1|2&0", 1},
      {"12^10&6", 14},        {"1<<-1", INT32_MIN},    {"'a'+1", 98},
      {"0x10-1", 15},         {"$10", 16},             {"((((1))))", 1},
      {"0ffffffffh+1", 0},    {"-2147483648 // -1", INT32_MIN},
      {"-2147483648 %% -1", 0}, {"0x80000000 // 2", -0x40000000},
  };
  for (const value_case& c : cases) {
    expr_term* v = eval(c.text);
    ASSERT_NE(v, nullptr) << c.text;
    EXPECT_TRUE(vec_is_number(v)) << c.text;
    EXPECT_EQ(vec_number(v), c.value) << c.text;
    // The right value alone could come from a parse that stopped early; reaching TK_END shows that
    // the whole text was consumed.
    EXPECT_EQ(tok.type, TK_END) << c.text;
  }
  EXPECT_TRUE(messages().empty());
}

// Each of these returns null and leaves exactly one report, so an inner failure must not be
// reported again by the levels above it. `seg in_odd` fails because segment 5 is odd and therefore
// already a base.
TEST_F(Eval, FailuresReportTheirMessage) {
  struct failure_case {
    const char* text;
    const char* message;
  };
  const failure_case cases[] = {
      {"7/0", "division by zero"},
      {"7//0", "division by zero"},
      {"7%(2-2)", "division by zero"},
      {"7%%0", "division by zero"},
      {"eax/2", "division operator may only be applied to scalar values"},
      {"8%label1", "division operator may only be applied to scalar values"},
      {"label1*label2", "unable to multiply two non-scalar objects"},
      {"eax*ebx", "unable to multiply two non-scalar objects"},
      {"~label1", "`~' operator may only be applied to scalar values"},
      {"(1+2", "expecting `)'"},
      {"1+", "expression syntax error"},
      {"", "expression syntax error"},
      {"*3", "expression syntax error"},
      {"1.5", "expression syntax error"},
      {"1e5", "expression syntax error"},
      {"seg 5", "cannot apply SEG to a non-relocatable value"},
      {"seg eax", "cannot apply SEG to a non-relocatable value"},
      {"seg in_odd", "SEG applied to something which is already a segment base"},
      {"label1 wrt eax", "invalid right-hand operand to WRT"},
  };
  for (const failure_case& c : cases) {
    // Cleared for each case so that the comparison below sees this expression's reports alone.
    captured_reports.clear();
    EXPECT_EQ(eval(c.text), nullptr) << c.text;
    EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << c.text;
  }
}

TEST_F(Eval, RelationalOperatorsOnlyWhenAsked) {
  // Without the flag a comparison ends the expression.
  expr_term* v = eval("1==1");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vec_number(v), 1);
  // The value 1 would also be the result of a true comparison, so it is the leftover token that
  // proves the evaluator stopped. The scanner gives '=' for `==` as well as for `=`.
  EXPECT_EQ(tok.type, '=');
  v = eval("1 && 0");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(tok.type, TK_LOG_AND);

  // Results are 0 or 1, never an operand: 5 && 7 is 1. `&&` binds tighter than `||`, so 1 || 0 &&
  // 0 is 1. Arithmetic comes before comparison: label2 - label1 is 0x180 - 0x100 = 0x80 before it
  // meets `=`. Testing labels of different segments for equality is allowed and simply gives
  // unequal.
  const value_case cases[] = {
      {"3 > 2", 1},        {"1==1", 1},          {"1=2", 0},
      {"2<>2", 0},         {"1 != 2", 1},        {"-1 < 0", 1},
      {"0 <= 0", 1},       {"1 >= 2", 0},        {"2 > 1 > 0", 1},
      {"1 + 1 = 2", 1},    {"1 < 2 && 2 < 3", 1}, {"1 || 0", 1},
      {"0 || 0", 0},       {"1 ^^ 1", 0},        {"1 ^^ 0", 1},
      {"5 && 7", 1},       {"0 && 7", 0},        {"1 || 0 && 0", 1},
      {"(1 = 1) + 1", 2},  {"label1 = label1", 1}, {"label2 - label1 = 0x80", 1},
      {"label1 = other", 0}, {"label1 <> other", 1}, {"eax = eax", 1},
  };
  for (const value_case& c : cases) {
    v = eval(c.text, EVAL_RELATIONAL);
    ASSERT_NE(v, nullptr) << c.text;
    EXPECT_TRUE(vec_is_number(v)) << c.text;
    EXPECT_EQ(vec_number(v), c.value) << c.text;
    EXPECT_EQ(tok.type, TK_END) << c.text;
  }
  EXPECT_TRUE(messages().empty());

  // An ordering of values in different segments is an error, not a failure.
  for (const char* op : {"<", "<=", ">", ">="}) {
    captured_reports.clear();
    std::string text = std::string("label1 ") + op + " other";
    v = eval(text.c_str(), EVAL_RELATIONAL);
    ASSERT_NE(v, nullptr) << text;
    // The result is an explicit number term of value 0, so the caller still gets a usable vector
    // along with the error.
    EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0}})) << text;
    EXPECT_EQ(messages(), std::vector<std::string>{
                              std::string("`") + op + "': operands differ by a non-scalar"});
  }

  // A comparison involving a forward reference is unknown.
  v = eval("fwd = 1", EVAL_RELATIONAL);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(vec_is_unknown(v));
}

// The operators go on with the number part of the bad operand and drop its segment or register:
// label1 | 1 is 0x100 | 1 = 0x101 with no segment term. A register has number part 0, so eax && 1
// gives 0, while label1 || 0 gives 1 because 0x100 is nonzero. The messages name the
// single-character operator even for the doubled ones.
TEST_F(Eval, ScalarChecksReportButGoOn) {
  struct check_case {
    const char* text;
    int critical;
    const char* message;
    int32_t value;
  };
  const check_case cases[] = {
      {"label1 | 1", 0, "`|' operator may only be applied to scalar values", 0x101},
      {"label1 ^ 1", 0, "`^' operator may only be applied to scalar values", 0x101},
      {"label1 & 0xF00", 0, "`&' operator may only be applied to scalar values", 0x100},
      {"label1 || 0", EVAL_RELATIONAL, "`|' operator may only be applied to scalar values", 1},
      {"label1 ^^ 1", EVAL_RELATIONAL, "`^' operator may only be applied to scalar values", 0},
      {"eax && 1", EVAL_RELATIONAL, "`&' operator may only be applied to scalar values", 0},
  };
  for (const check_case& c : cases) {
    captured_reports.clear();
    expr_term* v = eval(c.text, c.critical);
    ASSERT_NE(v, nullptr) << c.text;
    EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, c.value}})) << c.text;
    EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << c.text;
  }

  // A refused shift keeps its left operand.
  captured_reports.clear();
  expr_term* v = eval("label1 << 2");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x100}, {TERM_SEGBASE + 2, 1}}));
  EXPECT_EQ(messages(),
            std::vector<std::string>{"shift operator may only be applied to scalar values"});
}

// The hint concerns the first register met: kind 1 means it stood alone and may serve as the base,
// kind 2 that it was multiplied, and 0 that there was none. Terms come out ordered by type and not
// as written, so the hint is the only trace of source order.
TEST_F(Eval, RegistersScalesAndHints) {
  ea_hint hint;
  expr_term* v = eval("eax*4+ebx+8", 0, nullptr, &hint);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{R_EAX, 4}, {R_EBX, 1}, {TERM_NUMBER, 8}}));
  EXPECT_EQ(hint.base, R_EAX);
  EXPECT_EQ(hint.kind, 2) << "the first register was multiplied: not the base";

  v = eval("ebx+eax*4", 0, nullptr, &hint);
  ASSERT_NE(v, nullptr);
  // eax comes first in the vector although ebx was written first; the hint below still names ebx,
  // and the later eax*4 does not overwrite it.
  EXPECT_EQ(to_terms(v), (terms{{R_EAX, 4}, {R_EBX, 1}}));
  EXPECT_EQ(hint.base, R_EBX);
  EXPECT_EQ(hint.kind, 1);

  v = eval("2*esi", 0, nullptr, &hint);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{R_ESI, 2}}));
  EXPECT_EQ(hint.kind, 2);

  // Subtraction scales by -1 without touching the hint.
  v = eval("-ebp+label1-4", 0, nullptr, &hint);
  ASSERT_NE(v, nullptr);
  // 0x100 - 4 = 0xFC: the label's offset and the constant merge into one number term, while the
  // segment stays a separate term.
  EXPECT_EQ(to_terms(v), (terms{{R_EBP, -1}, {TERM_NUMBER, 0xFC}, {TERM_SEGBASE + 2, 1}}));
  EXPECT_EQ(hint.kind, 1);

  // The hint is reset on entry.
  hint = {R_EAX, 2};
  // The hint was preloaded with a register and kind 2, so a kind of 0 can only come from the
  // evaluator clearing it.
  v = eval("5", 0, nullptr, &hint);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(hint.kind, 0);

  // Registers cancel: the adder drops a zero sum.
  v = eval("eax+ebx-eax");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{R_EBX, 1}}));
}

// A label is its offset as a number term plus one unit of its segment's term. Everything here
// follows from adding and scaling those two terms.
TEST_F(Eval, LabelsAndLocation) {
  expr_term* v = eval("label1+4");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x104}, {TERM_SEGBASE + 2, 1}}));
  EXPECT_TRUE(vec_is_relocatable(v));
  EXPECT_EQ(vec_segment(v), 2);
  EXPECT_EQ(vec_wrt(v), NO_SEG);

  // Both labels lie in segment 2, so the segment terms cancel and a plain distance remains: 0x180
  // - 0x100 = 0x80.
  v = eval("label2-label1");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x80}}));

  // A relocatable value may be scaled; whoever uses it decides.
  v = eval("label1*2");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x200}, {TERM_SEGBASE + 2, 2}}));
  EXPECT_FALSE(vec_is_relocatable(v));

  v = eval("constant");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 77}}));

  // An absolute-frame value keeps only its offset once evaluated.
  v = eval("frame");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 5}}));

  v = eval("$");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x10}, {TERM_SEGBASE + 4, 1}}));
  // `$$` is the start of the current segment: the same segment 4 as `$`, with offset 0. The
  // difference `$-$$` is therefore the bare offset 0x10.
  v = eval("$$");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vec_number(v), 0);
  EXPECT_EQ(vec_segment(v), 4);
  v = eval("$-$$");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x10}}));

  // Absolute space: $ follows the absolute position; at a plain number it
  // is a plain number.
  in_absolute = 1;
  absolute_segment = NO_SEG;
  absolute_offset = 0x200;
  v = eval("$+2");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x202}}));
  // With a real segment behind the absolute position, `$$` belongs to that segment and not to
  // segment 4 of location.
  absolute_segment = 6;
  v = eval("$$");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vec_segment(v), 6);
  EXPECT_TRUE(messages().empty());
}

// Even at critical level 2 these give an unknown value plus a report instead of null, so the
// caller can carry on.
TEST_F(Eval, UnknownLocationIsPreprocessOnlyMode) {
  location.known = 0;
  const std::pair<const char*, const char*> cases[] = {
      {"label1", "symbol references not supported in preprocess-only mode"},
      {"$", "`$' not supported in preprocess-only mode"},
      {"$$", "`$$' not supported in preprocess-only mode"},
  };
  for (const auto& [text, message] : cases) {
    captured_reports.clear();
    expr_term* v = eval(text, 2);
    ASSERT_NE(v, nullptr) << text;
    EXPECT_TRUE(vec_is_unknown(v)) << text;
    EXPECT_EQ(messages(), std::vector<std::string>{message});
  }
  // A null location must be tolerated too: `$` still returns a vector and makes one report.
  eval_set_context(&format, lookup, nullptr);
  captured_reports.clear();
  expr_term* v = eval("$");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(captured_reports.size(), 1u);
}

// Bit 1 of the flags word records a forward reference and bit 2 an external name. The low part of
// the critical argument is a level: 0 accepts a forward reference as unknown, 1 and 2 refuse it
// with different messages.
TEST_F(Eval, ForwardReferencesAndCriticalLevels) {
  int flags = 0;
  expr_term* v = eval("fwd+1", 0, &flags);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(vec_is_unknown(v));
  EXPECT_EQ(flags, 1);

  flags = 0;
  EXPECT_EQ(eval("fwd+1", 1, &flags), nullptr);
  // EVAL_RELATIONAL shares the argument with the level, so it has to be masked off before the
  // level is compared; the message must be that of level 2.
  EXPECT_EQ(eval("fwd", 2 | EVAL_RELATIONAL, &flags), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"symbol `fwd' not defined before use",
                                                  "symbol `fwd' undefined"}));
  // Refused evaluations leave the flags word untouched.
  EXPECT_EQ(flags, 0);

  // External names set the second flag, defined or not.
  flags = 0;
  ASSERT_NE(eval("ext+4", 2, &flags), nullptr);
  EXPECT_EQ(flags, 2);
  flags = 0;
  ASSERT_NE(eval("undefined_extern", 0, &flags), nullptr);
  // 1 for the forward reference plus 2 for the external name, as lookup fails while is_external
  // says yes.
  EXPECT_EQ(flags, 3);
  // Without a flags word nothing is recorded, and nothing breaks.
  ASSERT_NE(eval("fwd+ext"), nullptr);

  // Unknowns propagate through every operator.
  for (const char* text : {"fwd*2", "2*fwd", "fwd/2", "8%%fwd", "fwd|1", "1^fwd", "~fwd",
                           "fwd<<1", "-fwd", "(fwd)", "seg fwd", "fwd*fwd"}) {
    v = eval(text);
    ASSERT_NE(v, nullptr) << text;
    EXPECT_TRUE(vec_has_unknown(v)) << text;
  }
  // No "division by zero" for an unknown divisor, nor a trap for one that
  // is an unknown scaled to zero: the quotient waits for a later pass.
  for (const char* text : {"8/fwd", "2/(0*fwd)", "2//(fwd*0)", "2%(0*fwd)", "2%%(0*fwd)",
                           "fwd/(0*fwd)", "2/(0*fwd+eax*0)"}) {
    v = eval(text);
    ASSERT_NE(v, nullptr) << text;
    EXPECT_TRUE(vec_is_unknown(v)) << text;
  }

  // An unknown swallows what follows it in the sum; registers before it stay.
  v = eval("eax+fwd+label1");
  ASSERT_NE(v, nullptr);
  // Both terms of label1, offset and segment, are gone. The nonzero register is why the vector has
  // an unknown without being wholly unknown.
  EXPECT_EQ(to_terms(v), (terms{{R_EAX, 1}, {TERM_UNKNOWN, 1}}));
  EXPECT_TRUE(vec_has_unknown(v));
  EXPECT_FALSE(vec_is_unknown(v));
}

TEST_F(Eval, SegOperator) {
  // The base of segment 2 is asked for as 3, and the format returns the number it was given, so
  // the result is one unit of segment 3 without any offset.
  expr_term* v = eval("seg label1", 2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_SEGBASE + 3, 1}}));
  EXPECT_EQ(vec_segment(v), 3);

  v = eval("seg frame", 2);
  ASSERT_NE(v, nullptr);
  // An absolute frame needs no relocation: its base is the number left once ABS_FRAME_BIT is
  // removed.
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x1234}}));

  // SEG binds tighter than `+`, as (seg label1) + 1. Applied to the whole sum it would have
  // discarded the 1 along with the label's offset.
  v = eval("seg label1 + 1", 2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 1}, {TERM_SEGBASE + 3, 1}}));

  // A segment without a base is unknown: an error only when critical.
  format.no_base = {3};
  v = eval("seg label1", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(vec_is_unknown(v));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(eval("seg label1", 1), nullptr);
  // The relational bit does not weaken level 2: the evaluation still fails, with the same message
  // as at level 1.
  EXPECT_EQ(eval("seg label1", 2 | EVAL_RELATIONAL), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"unable to determine segment base",
                                                  "unable to determine segment base"}));
  // A relational-only critical value is not critical.
  captured_reports.clear();
  v = eval("seg label1", EVAL_RELATIONAL);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(messages().empty());
}

// WRT adds a term that names the frame and leaves the value's own offset and segment as they were.
// The cases differ in what may stand on the right at each critical level.
TEST_F(Eval, WrtTargets) {
  // A segment base (odd) is accepted even in critical mode.
  expr_term* v = eval("label1 wrt odd_base", 2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(to_terms(v), (terms{{TERM_NUMBER, 0x100}, {TERM_WRT, 5}, {TERM_SEGBASE + 2, 1}}));
  EXPECT_EQ(vec_wrt(v), 5);
  EXPECT_EQ(vec_segment(v), 2);
  EXPECT_EQ(vec_number(v), 0x100);
  EXPECT_TRUE(vec_is_relocatable(v));

  // A label of another section: refused when critical, accepted otherwise.
  EXPECT_EQ(eval("label1 wrt other", 2), nullptr);
  EXPECT_EQ(messages(), std::vector<std::string>{"invalid right-hand operand to WRT"});
  captured_reports.clear();
  v = eval("label1 wrt other", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vec_wrt(v), 6);

  // A plain number is an absolute frame; so is an absolute-frame symbol.
  v = eval("label1 wrt 0x1234", 2);
  ASSERT_NE(v, nullptr);
  // The number is turned into a frame by setting ABS_FRAME_BIT, which gives the same target as the
  // symbol `frame` below.
  EXPECT_EQ(vec_wrt(v), ABS_FRAME_BIT | 0x1234);
  v = eval("label1 wrt frame", 2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vec_wrt(v), ABS_FRAME_BIT | 0x1234);

  // WRT takes a unary operand; what follows ends the expression.
  v = eval("label1 wrt odd_base + 4", 2);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(tok.type, '+');

  // An unknown target makes the whole value unknown.
  v = eval("label1 wrt fwd", 0);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(vec_is_unknown(v));
  EXPECT_TRUE(messages().empty());
}

// The evaluator reads one token beyond the expression and leaves it in the caller's token, so
// scanning can resume without losing or repeating anything.
TEST_F(Eval, TokenProtocol) {
  // A caller may hand over the first token already read.
  line = "5*3 , next";
  line_scan_pos = line.data();
  // tok now holds the 5, and its type is not TK_NONE, so evaluation begins with it instead of
  // reading on.
  line_scan(nullptr, &tok);
  expr_term* v = expr_evaluate(line_scan, nullptr, &tok, nullptr, 0, capture_report, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vec_number(v), 15);
  EXPECT_EQ(tok.type, ',');
  EXPECT_EQ(line_scan(nullptr, &tok), TK_NAME);

  // Any supplier of the same shape works; its state is passed through.
  struct canned {
    std::vector<token> tokens;
    size_t next = 0;
  } feed;
  feed.tokens = {{TK_NUMBER, 6, 0, nullptr}, {'*', 0, 0, nullptr},
                 {'(', 0, 0, nullptr},       {TK_NUMBER, 2, 0, nullptr},
                 {'+', 0, 0, nullptr},       {TK_NUMBER, 5, 0, nullptr},
                 {')', 0, 0, nullptr},       {TK_END, 0, 0, nullptr}};
  // The lambda captures nothing, as it must to convert to a plain function pointer, and finds its
  // feed through state. At the last token the index stops advancing, so TK_END is repeated however
  // often it is asked for.
  scan_fn supplier = [](void* state, token* t) {
    auto* f = static_cast<canned*>(state);
    *t = f->tokens[f->next < f->tokens.size() - 1 ? f->next++ : f->next];
    return t->type;
  };
  token first;
  first.type = TK_NONE;
  v = expr_evaluate(supplier, &feed, &first, nullptr, 0, capture_report, nullptr);
  ASSERT_NE(v, nullptr);
  // 6*(2+5) = 42, with the feed's own state supplying every token.
  EXPECT_EQ(vec_number(v), 42);
  EXPECT_EQ(first.type, TK_END);

  // A register number out of range from a foreign supplier is rejected.
  feed.tokens = {{TK_REGISTER, 200, 0, nullptr}, {TK_END, 0, 0, nullptr}};
  // The first evaluation left the index on the closing token; without this the new feed would
  // start at its TK_END.
  feed.next = 0;
  first.type = TK_NONE;
  EXPECT_EQ(expr_evaluate(supplier, &feed, &first, nullptr, 0, capture_report, nullptr),
            nullptr);
}

// Bounds on both sides: 100 parentheses must work and 100000 must be refused with a report. Unary
// minus nests in the same way, so a long run of signs needs the limit too.
TEST_F(Eval, NestingAndLength) {
  std::string nested = std::string(100, '(') + "7" + std::string(100, ')');
  expr_term* v = eval(nested.c_str());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vec_number(v), 7);

  // Deeper than any real source: refused, not a stack overflow.
  std::string deep = std::string(100000, '(') + "7" + std::string(100000, ')');
  EXPECT_EQ(eval(deep.c_str()), nullptr);
  EXPECT_EQ(messages(), std::vector<std::string>{"expression too deeply nested"});
  captured_reports.clear();
  std::string minus(200000, '-');
  minus += "1";
  EXPECT_EQ(eval(minus.c_str()), nullptr);
  captured_reports.clear();

  // A long flat sum is no problem.
  std::string sum = "0";
  // Terms added side by side do not nest, so length alone must not trigger the depth limit.
  for (int i = 0; i < 10000; ++i) sum += "+1";
  v = eval(sum.c_str());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(vec_number(v), 10000);
  std::string regs = "0";
  for (int i = 0; i < 10000; ++i) regs += "+eax-ebx+label1";
  v = eval(regs.c_str());
  ASSERT_NE(v, nullptr);
  // Like terms merge as they are added, so 30000 summands end as four terms; the number is 256 *
  // 10000 = 2560000, well inside 32 bits.
  EXPECT_EQ(to_terms(v), (terms{{R_EAX, 10000}, {R_EBX, -10000},
                                {TERM_NUMBER, 0x100 * 10000}, {TERM_SEGBASE + 2, 10000}}));
  EXPECT_TRUE(messages().empty());
  eval_release();
}

// Vectors built by hand, as other builders (not only the adder) may leave
// zero-valued terms.
TEST(VectorTests, Predicates) {
  // The term type of an absolute frame: vec_segment must return it without TERM_SEGBASE, as
  // ABS_FRAME_BIT + 0x10.
  const int32_t FRAME = TERM_SEGBASE + ABS_FRAME_BIT + 0x10;
  // The five int columns are the expected predicate results in the order of the checks below,
  // followed by what vec_number, vec_segment and vec_wrt should return.
  struct vector_case {
    const char* what;
    std::vector<expr_term> v;
    int scalar, number, relocatable, has_unknown, unknown;
    int32_t value, segment, wrt;
  };
  // A zero-valued register is looked past, so the number 3 behind it is found, but behind a
  // nonzero register vec_number gives 0 and not the 4 that follows. An absolute frame leaves a
  // value scalar and relocatable, though no longer a plain number.
  const vector_case cases[] = {
      {"empty", {}, 1, 1, 1, 0, 0, 0, NO_SEG, NO_SEG},
      {"number", {{TERM_NUMBER, 5}}, 1, 1, 1, 0, 0, 5, NO_SEG, NO_SEG},
      {"zero register then number", {{R_EAX, 0}, {TERM_NUMBER, 3}}, 1, 1, 1, 0, 0, 3, NO_SEG, NO_SEG},
      {"number and frame", {{TERM_NUMBER, 5}, {FRAME, 1}}, 1, 0, 1, 0, 0, 5,
       ABS_FRAME_BIT + 0x10, NO_SEG},
      {"address", {{TERM_NUMBER, 8}, {TERM_SEGBASE + 2, 1}}, 0, 0, 1, 0, 0, 8, 2, NO_SEG},
      {"address with zero number", {{TERM_NUMBER, 0}, {TERM_SEGBASE + 2, 1}}, 0, 0, 1, 0, 0, 0, 2, NO_SEG},
      {"address wrt", {{TERM_NUMBER, 8}, {TERM_WRT, 5}, {TERM_SEGBASE + 2, 1}}, 0, 0, 1, 0, 0, 8, 2, 5},
      {"wrt only", {{TERM_WRT, 5}}, 0, 0, 1, 0, 0, 0, NO_SEG, 5},
      {"scaled base", {{TERM_NUMBER, 8}, {TERM_SEGBASE + 2, 2}}, 0, 0, 0, 0, 0, 8, 2, NO_SEG},
      {"two bases", {{TERM_SEGBASE + 2, 1}, {TERM_SEGBASE + 4, 1}}, 0, 0, 0, 0, 0, 0, 2, NO_SEG},
      {"register", {{R_EBX, 1}, {TERM_NUMBER, 4}}, 0, 0, 0, 0, 0, 0, NO_SEG, NO_SEG},
      {"unknown", {{TERM_UNKNOWN, 1}}, 0, 0, 0, 1, 1, 0, NO_SEG, NO_SEG},
      {"register then unknown", {{R_EAX, 2}, {TERM_UNKNOWN, 1}}, 0, 0, 0, 1, 0, 0, NO_SEG, NO_SEG},
      {"zero register then unknown", {{R_EAX, 0}, {TERM_UNKNOWN, 1}}, 0, 0, 0, 1, 1, 0, NO_SEG, NO_SEG},
      // A zero-valued unknown still counts for vec_has_unknown, which looks
      // past registers only.
      {"zero unknown then number", {{TERM_UNKNOWN, 0}, {TERM_NUMBER, 2}}, 1, 1, 1, 1, 0, 2, NO_SEG, NO_SEG},
      {"register then wrt", {{R_EAX, 1}, {TERM_WRT, 9}}, 0, 0, 0, 0, 0, 0, NO_SEG, 9},
  };
  for (const vector_case& c : cases) {
    std::vector<expr_term> v = c.v;
    // The predicates take a bare pointer with no length and need the terminator; the cases omit
    // it, and for the empty one it is the sole element.
    v.push_back({0, 0});
    EXPECT_EQ(vec_is_scalar(v.data()), c.scalar) << c.what;
    EXPECT_EQ(vec_is_number(v.data()), c.number) << c.what;
    EXPECT_EQ(vec_is_relocatable(v.data()), c.relocatable) << c.what;
    EXPECT_EQ(vec_has_unknown(v.data()), c.has_unknown) << c.what;
    EXPECT_EQ(vec_is_unknown(v.data()), c.unknown) << c.what;
    EXPECT_EQ(vec_number(v.data()), c.value) << c.what;
    // vec_segment is checked only for relocatable vectors, so the segment column has no effect in
    // the other rows.
    if (c.relocatable) {
      EXPECT_EQ(vec_segment(v.data()), c.segment) << c.what;
    }
    EXPECT_EQ(vec_wrt(v.data()), c.wrt) << c.what;
  }
}
