// The line parser with the real scanner, evaluator, symbol table and float
// conversion.  Most cases live in lines.txt as "source => record dump"; the
// tests here cover what a dump cannot show (labels reaching the symbol
// table, pass-dependent behaviour, hostile input).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "driver/passes.h"
#include "core/settings.h"
#include "frontend/mnemonics.h"
#include "frontend/eval.h"
#include "frontend/keywords.h"
#include "frontend/parser.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"
#include "tests/symtab/recording_format.h"

using strings = std::vector<std::string>;

namespace {

std::string hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// Registers and prefixes share one number space here, so the range decides which table gives the
// name. Codes outside both print as ?N, which keeps a wrong value visible in the dump without
// indexing past a table.
std::string reg_or_number(int code) {
  if (code >= 1 && code <= REGISTER_COUNT) return register_name(code);
  if (code >= PREFIX_FIRST && code < PREFIX_FIRST + PREFIX_COUNT)
    return prefix_names[code - PREFIX_FIRST];
  return "?" + std::to_string(code);
}

// Only fields that differ from "nothing there" are shown, so that expected
// dumps stay short enough to write by hand.
std::string dump_operand(const operand& op) {
  std::string s = hex8(op.type);
  // -1 means no register, so it is the value that is left out; 0 would print as ?0.
  if (op.base_reg != -1) s += " b=" + reg_or_number(op.base_reg);
  if (op.index_reg != -1)
    s += " i=" + reg_or_number(op.index_reg) + "*" + std::to_string(op.scale);
  else if (op.scale != 0)
    s += " s=" + std::to_string(op.scale);
  // Memory and immediate operands show their offset even when it is 0, so d=0 is part of their
  // dump. Other operands show it only when it is set.
  if ((op.type & (OT_MEM | OT_IMM)) || op.offset != 0)
    s += " d=" + std::to_string(op.offset);
  if (op.segment != NO_SEG) s += " seg=" + std::to_string(op.segment);
  if (op.wrt != NO_SEG) s += " wrt=" + std::to_string(op.wrt);
  if (op.hint_kind != 0)
    s += " h=" + reg_or_number(op.hint_base) + "/" +
         std::to_string(op.hint_kind);
  if (op.addr_size != 0) s += " a=" + std::to_string(op.addr_size);
  if (op.ea_flags != 0) s += " ea=" + std::to_string(op.ea_flags);
  if (op.operand_flags != 0) s += " f=" + std::to_string(op.operand_flags);
  return s;
}

// The three kinds look different in the dump: float bytes as f: and hex digits, quoted text in
// single quotes, numbers as n=. An unknown kind prints its number.
std::string dump_item(const data_item& item) {
  switch (item.kind) {
    case DI_NOTHING: return "nothing";
    case DI_STRING: {
      // Float bytes live behind the record; quoted text inside the line.
      if (item.text == reinterpret_cast<const char*>(&item + 1)) {
        std::string s = "f:";
        for (int i = 0; i < item.text_len; i++) {
          char b[4];
          std::snprintf(b, sizeof b, "%02x",
                        static_cast<unsigned char>(item.text[i]));
          s += b;
        }
        return s;
      }
      return "'" + std::string(item.text, item.text_len) + "'";
    }
    case DI_NUMBER: {
      std::string s = "n=" + std::to_string(item.offset);
      if (item.segment != NO_SEG) s += " seg=" + std::to_string(item.segment);
      if (item.wrt != NO_SEG) s += " wrt=" + std::to_string(item.wrt);
      return s;
    }
  }
  return "kind?" + std::to_string(item.kind);
}

std::string dump_instruction(const instruction& ins) {
  std::string s;
  if (ins.label_name) s += std::string(ins.label_name) + ": ";
  // A mnemonic of -1 marks a record without an instruction, such as a lone label or a rejected
  // line. Returning here also keeps -1 from indexing mnemonic_names.
  if (ins.mnemonic == -1) return s + "-";
  if (ins.prefix_count) {
    s += "[";
    for (int i = 0; i < ins.prefix_count; i++)
      s += (i ? " " : "") + reg_or_number(ins.prefix_list[i]);
    s += "] ";
  }
  if (ins.times != 1) s += "times=" + std::to_string(ins.times) + " ";
  s += mnemonic_names[ins.mnemonic];
  // Mnemonics from I_CMOV on also print their condition, taken from condition_names.
  if (ins.mnemonic >= I_CMOV) s += std::string(":") + condition_names[ins.cond_index];
  if (ins.data_items) {
    // Data items form a linked list, and the operand count is printed after them in parentheses,
    // so a mismatch between the two shows up in the dump.
    for (const data_item* item = ins.data_items; item; item = item->next)
      s += " | " + dump_item(*item);
    s += " (" + std::to_string(ins.operand_count) + ")";
  } else {
    for (int i = 0; i < ins.operand_count; i++)
      s += " | " + dump_operand(ins.operands[i]);
  }
  // Slots past the operand count must not look like operands.
  for (int i = ins.data_items ? 0 : ins.operand_count; i < MAX_OPERANDS; i++)
    if (ins.operands[i].type != 0) s += " (slot " + std::to_string(i) + " typed)";
  if (ins.has_float_item) s += " float";
  if (ins.has_forward_ref) s += " fwd";
  return s;
}

// Strips blanks and tabs at both ends; a string of nothing else becomes empty, which is how blank
// lines are recognised.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

// Gives each test a fresh symbol table with a few known names, and wraps the parser so that a
// whole result, record and reports, can be compared as one string.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings, pass_stage, in_absolute and the symbol table are global, so they are reset here
    // and again in TearDown to keep tests from affecting one another.
    settings_reset();
    reports.clear();
    ofmt.clear();
    pass_stage = 1;
    in_absolute = 0;
    // The starting point is offset 0x100 in segment 2, which is where the label tests expect their
    // symbols.
    location = asm_location{2, 0x100, 1};
    symtab_open();
    // The evaluator and parser are handed the addresses of fixture members. Tests can therefore
    // move the location by changing the member, without setting the context again.
    eval_set_context(&ofmt, symbol_value, &location);
    eval_set_external_test(symbol_is_external);
    parser_set_context(&ofmt, &location);
    // Names the cases use: labels in segments 2 and 4, a constant, an
    // external in segment 6 and a segment-base symbol (segment 3).
    symbol_define("lab", 2, 16, nullptr, 1, 0, &ofmt, record_report);
    symbol_define("far_lab", 4, 32, nullptr, 1, 0, &ofmt, record_report);
    symbol_define("five", NO_SEG, 5, nullptr, 0, 0, &ofmt, record_report);
    // The name is marked global before the definition that makes it external.
    symbol_mark_global("ext", nullptr, record_report);
    symbol_define("ext", 6, 0, nullptr, 0, 1, &ofmt, record_report);
    symbol_define("base_seg", 3, 0, nullptr, 0, 0, &ofmt, record_report);
    // Drops whatever the definitions above recorded, so that a test sees only its own output and
    // reports.
    ofmt.clear();
    reports.clear();
  }
  void TearDown() override {
    instruction_free(&ins);
    line_scan_reset();
    symtab_close();
    settings_reset();
    pass_stage = 1;
    in_absolute = 0;
  }

  // Parses one line and returns its dump followed by " ! flags:message"
  // for every report.
  std::string parse(const std::string& line) {
    // The record from the previous line is released first, as ins is reused for every call.
    instruction_free(&ins);
    reports.clear();
    // The line is copied into a member because the parser gets a writable buffer and string items
    // may point into it; it has to outlive the call for the dump and for tests that look at ins
    // afterwards.
    text = line;
    // symbol_update replaces symbol_define once labels already exist from an earlier pass;
    // defining them again would be reported as a redefinition.
    parse_source_line(pass, text.data(), &ins, record_report, expr_evaluate,
                      pass == 2 || later_pass ? symbol_update : symbol_define);
    std::string s = dump_instruction(ins);
    for (const auto& r : reports) s += " ! " + r;
    return s;
  }

  recording_format ofmt;
  asm_location location{};
  instruction ins{};
  std::string text;
  int pass = 1;
  // Selects symbol_update while pass stays 1, for passes after the first that are not yet the
  // final one.
  bool later_pass = false;
};

// lines.txt: "source => expected dump".  "@pass N", "@stage N", "@opt N"
// and "@tasm N" lines change the conditions for the cases after them.
TEST_F(ParserTest, RecordDumpsOfMixedLines) {
  std::ifstream in(VEKT_PARSER_CASES);
  ASSERT_TRUE(in) << VEKT_PARSER_CASES;
  int line_number = 0, cases = 0;
  for (std::string line; std::getline(in, line);) {
    line_number++;
    // A comment needs # in the first column, since the line is not trimmed for that test.
    if (trim(line).empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      std::istringstream words(line.substr(1));
      std::string key;
      int value = 0;
      words >> key >> value;
      // Conditions stay in force until another @ line changes them, so the order of cases in the
      // file matters.
      if (key == "pass") pass = value;
      else if (key == "stage") pass_stage = value;
      else if (key == "opt") settings.optimize_level = value;
      else if (key == "tasm") settings.tasm_mode = value;
      else ADD_FAILURE() << "lines.txt:" << line_number << ": unknown " << key;
      continue;
    }
    // The first => splits the line, so a source text cannot contain one itself. The source keeps
    // its blanks when parsed, while the expected dump is trimmed.
    size_t arrow = line.find("=>");
    if (arrow == std::string::npos) {
      ADD_FAILURE() << "lines.txt:" << line_number << ": no =>";
      continue;
    }
    std::string source = line.substr(0, arrow);
    std::string expected = trim(line.substr(arrow + 2));
    std::string got = parse(source);
    cases++;
    EXPECT_EQ(got, expected) << "lines.txt:" << line_number << ": "
                             << trim(source);
  }
  // A lower bound on the cases run, so that an emptied or cut-off file cannot pass by comparing
  // nothing.
  EXPECT_GT(cases, 200);
}

TEST_F(ParserTest, LabelsAreDefinedAtTheCurrentLocation) {
  EXPECT_EQ(parse("start: nop"), "start: nop");
  // A name with a leading dot belongs to the last ordinary label, so this one is found below as
  // start.loop.
  EXPECT_EQ(parse(".loop mov ax, bx"),
            ".loop: mov | 00211002 b=ax | 00201002 b=bx");
  int32_t seg, off;
  ASSERT_TRUE(symbol_value("start.loop", &seg, &off));
  EXPECT_EQ(seg, 2);
  EXPECT_EQ(off, 0x100);

  // In absolute space the label takes the absolute segment.
  in_absolute = 1;
  absolute_segment = NO_SEG;
  location.offset = 0x40;
  parse("field resw 1");
  ASSERT_TRUE(symbol_value("field", &seg, &off));
  EXPECT_EQ(seg, NO_SEG);
  EXPECT_EQ(off, 0x40);

  // A label before EQU is left to the pass loop.
  EXPECT_EQ(parse("limit equ 10"), "limit: equ | 00002000 d=10");
  // The dump still shows the label, but the parser has not entered it in the table.
  EXPECT_FALSE(symbol_value("limit", &seg, &off));
}

TEST_F(ParserTest, OrphanLabelWarningOnlyWithoutColon) {
  EXPECT_EQ(parse("lonely"),
            "lonely: - ! 340:label alone on a line without a colon might be "
            "in error");
  EXPECT_EQ(parse("with_colon:"), "with_colon: -");
  // Text after a semicolon does not count as content, so the label is still alone on its line.
  EXPECT_EQ(parse("commented ; just a label"),
            "commented: - ! 340:label alone on a line without a colon might "
            "be in error");
}

TEST_F(ParserTest, LaterPassesMoveLabelsThroughTheDefiner) {
  parse("moving: nop");
  later_pass = true;
  pass_stage = 2;
  // The same label now sits 0x80 bytes further on than in the first pass. That must be counted as
  // one changed offset and stored as the new value, not reported.
  location.offset = 0x180;
  offsets_changed = 0;
  EXPECT_EQ(parse("moving: nop"), "moving: nop");  // no "redefined"
  EXPECT_EQ(offsets_changed, 1);
  int32_t seg, off;
  ASSERT_TRUE(symbol_value("moving", &seg, &off));
  EXPECT_EQ(off, 0x180);
}

TEST_F(ParserTest, FinalPassForwardReferencesAreErrors) {
  // In the first pass an unknown name is accepted as a placeholder: offset 0, flagged on the
  // operand and marked fwd on the record. In pass 2 the same line is an error and leaves no
  // instruction.
  EXPECT_EQ(parse("mov ax, nowhere"), "mov | 00211002 b=ax | 00002000 d=0 f=1 fwd");
  pass = 2;
  pass_stage = 2;
  EXPECT_EQ(parse("mov ax, nowhere"), "- ! 1:symbol `nowhere' undefined");
  // TIMES and RES* are critical from the first pass on.
  pass = 1;
  pass_stage = 1;
  // The repeat count decides how much is emitted, so it cannot wait for a later pass.
  EXPECT_EQ(parse("times later nop"),
            "- ! 1:symbol `later' not defined before use");
  EXPECT_EQ(parse("resb later"),
            "- ! 1:symbol `later' not defined before use");
}

// An evaluator that returns a fixed vector, for shapes the real one never
// builds.
static const expr_term* canned_vector;
// Ignores the expression itself and skips tokens up to the closing bracket, where the parser takes
// over again. Stopping at the end token as well keeps an unclosed bracket from looping forever.
// The cast only satisfies the signature.
static expr_term* canned_evaluator(scan_fn scan, void* state, token* tok,
                                   int*, int, report_fn, ea_hint*) {
  do scan(state, tok);
  while (tok->type != ']' && tok->type != TK_END);
  return const_cast<expr_term*>(canned_vector);
}

TEST_F(ParserTest, AddressTermsOutOfPlaceAreRejected) {
  // Vectors are pairs of term type and coefficient, closed by {0, 0}. Here a term follows the WRT
  // term, where nothing more is allowed.
  const expr_term after_wrt[] = {{TERM_WRT, 3}, {TERM_UNKNOWN, 1}, {0, 0}};
  // Segment-base terms with coefficient 0 must be passed over on both sides of the real one. What
  // remains is bx, the number 4 and segment base 4, hence b=bx d=4 seg=4.
  const expr_term zeros_skipped[] = {
      {7, 1}, {TERM_NUMBER, 4}, {TERM_SEGBASE + 2, 0}, {TERM_SEGBASE + 4, 1},
      {TERM_SEGBASE + 6, 0}, {0, 0}};
  struct {
    const expr_term* vector;
    const char* dump;
  } cases[] = {
      {after_wrt, "- ! 1:dravik-p-630-invalid effective address"},
      {zeros_skipped, "mov | 00204000 b=bx d=4 seg=4"},
  };
  for (const auto& c : cases) {
    canned_vector = c.vector;
    // parse() is bound to the real evaluator, so its steps are repeated here with the canned one.
    instruction_free(&ins);
    reports.clear();
    text = "mov [x]";
    parse_source_line(1, text.data(), &ins, record_report, canned_evaluator,
                      symbol_define);
    std::string got = dump_instruction(ins);
    for (const auto& r : reports) got += " ! " + r;
    EXPECT_EQ(got, c.dump);
  }
}

// Nothing a line can hold may crash, hang or overrun; the sanitizer build
// runs this too.
TEST_F(ParserTest, HostileLinesAreSurvived) {
  std::string nested = "mov ax, " + std::string(100, '(') + "1" +
                       std::string(100, ')');
  EXPECT_EQ(parse(nested), "mov | 00211002 b=ax | 00802000 d=1");

  std::string commas = "mov ax";
  for (int i = 0; i < 10000; i++) commas += ", bx";
  // Ten thousand surplus operands are dropped without a report, and the dump shows three.
  EXPECT_EQ(parse(commas),
            "mov | 00211002 b=ax | 00201002 b=bx | 00201002 b=bx");

  std::string many_items = "db 1";
  for (int i = 0; i < 10000; i++) many_items += ", 'x'";
  parse(many_items);
  // The first item plus 10000 strings: data lists, unlike instruction operands, are not cut to a
  // fixed number.
  EXPECT_EQ(ins.operand_count, 10001);
  EXPECT_TRUE(reports.empty());

  std::string only_commas = "db " + std::string(10000, ',');
  EXPECT_EQ(parse(only_commas), "- ! 1:expression syntax error");

  std::string huge_name(100000, 'n');
  // The overlong name is reported, but the instruction after it is still parsed and the label
  // keeps its full text.
  EXPECT_EQ(parse(huge_name + ": nop"),
            huge_name + ": nop ! 1:symbol name longer than 4095 characters");
  std::string got = parse("mov ax, " + huge_name);
  // Forty characters reach just into the fwd mark, enough to show that the huge name was treated
  // as an ordinary forward reference.
  EXPECT_EQ(got.substr(0, 40), "mov | 00211002 b=ax | 00002000 d=0 f=1 f");

  std::string long_line = "db " + std::string(200000, ' ') + "1";
  for (int i = 0; i < 50000; i++) long_line += "+1";
  // One plus 50000 further ones gives 50001, so the long chain is really evaluated.
  EXPECT_EQ(parse(long_line), "db | n=50001 (1)");

  // Every byte value that is not a line end, alone and inside brackets.
  for (int c = 1; c < 256; c++) {
    if (c == '\n' || c == '\r') continue;
    std::string line = std::string("mov [") + static_cast<char>(c) + "], " +
                       static_cast<char>(c);
    // The results are not compared; these lines only have to return without a crash, hang or
    // overrun.
    parse(line);
    parse(std::string(1, static_cast<char>(c)));
    parse(std::string("db ") + static_cast<char>(c) + "'");
  }
  std::string high;
  for (int c = 0x80; c < 0x100; c++) high += static_cast<char>(c);
  parse(high);
  parse("mov ax, [" + high + "]");

  // A NUL ends the text handed over, whatever follows it.
  std::string with_nul = std::string("nop") + '\0' + "garbage";
  instruction_free(&ins);
  reports.clear();
  parse_source_line(1, with_nul.data(), &ins, record_report, expr_evaluate,
                    symbol_define);
  EXPECT_EQ(dump_instruction(ins), "nop");
  EXPECT_TRUE(reports.empty());

  // Unterminated pieces at the very end of the line.
  for (const char* line : {"mov ax, [", "mov ax, [bx+", "mov [es:", "db '",
                           "dd -", "times", "jmp far", "mov ax, (", "&",
                           "incbin", "db 1.", "dt -1e", "lea ax, [bx:si]"})
    parse(line);
}
