// A data line of plain numbers and strings may reach the encoder as one
// item holding the whole line (its size in sizing passes, its bytes in the
// final pass where the format joins raw data).  Such a line must size, emit,
// list and report exactly as its items one by one; every other line must be
// left to the items.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/assemble.h"
#include "encoder_fixture.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"

namespace {

recording_format data_format;

struct line_result {
  bool whole_in_sizing = false;  // taken as one item in the sizing pass
  bool whole_in_final = false;   // and in the final pass
  int32_t sized = 0;
  int32_t produced = 0;
  int operand_count = 0;
  std::vector<std::string> calls;    // output calls: type, segment, bytes
  std::vector<std::string> listed;   // listing calls and levels, in order
  std::vector<std::string> messages;
};

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

// One item whose bytes are neither a piece of the line's text nor a
// float's bytes after the record: the whole line.
bool is_whole_line(const instruction& ins, const std::string& text) {
  const data_item* item = ins.data_items;
  if (!item || item->next || item->kind != DI_STRING ||
      item->text == reinterpret_cast<const char*>(item + 1))
    return false;
  return !item->text || item->text < text.data() ||
         item->text >= text.data() + text.size();
}

constexpr int32_t DATA_SEGMENT = 1;

// Sizes then assembles line at 0x100, as the pass loop does.
line_result run_line(const std::string& line, bool whole, bool joins, int bits) {
  line_result r;
  recording_listing listing;
  reset_encoder_test(&data_format, &listing);
  data_format.calls.clear();
  data_format.joins = joins;
  symtab_open();
  asm_location here{DATA_SEGMENT, 0x100, 1};
  parser_set_context(&data_format, &here, whole);
  eval_set_context(&data_format, symbol_value, &here);
  symbol_define("lab", DATA_SEGMENT, 0x10, nullptr, 1, 0, &data_format, record_report);
  eval_set_value_bits(bits);

  pass_stage = 1;
  std::string text = line;
  instruction ins{};
  parse_source_line(1, text.data(), &ins, record_report, expr_evaluate, nullptr);
  r.whole_in_sizing = is_whole_line(ins, text);
  r.sized = instruction_size(DATA_SEGMENT, 0x100, bits, 0x0F000000, &ins, record_report);
  instruction_free(&ins);

  pass_stage = 2;
  text = line;
  parse_source_line(2, text.data(), &ins, record_report, expr_evaluate, nullptr);
  r.whole_in_final = is_whole_line(ins, text);
  r.operand_count = ins.operand_count;
  r.produced = assemble(DATA_SEGMENT, 0x100, bits, 0x0F000000, &ins, &data_format,
                        record_report, &listing);
  instruction_free(&ins);
  eval_set_value_bits(32);

  for (const out_call& c : data_format.calls)
    r.calls.push_back(std::to_string(c.type) + " " + std::to_string(c.segment) + " " +
                      std::to_string(c.wrt) + " " + hex(c.data));
  size_t levels_seen = 0;
  for (const std::string& e : events) {
    if (e == "list") {
      const auto& b = listing.bytes[r.listed.size() - levels_seen];
      r.listed.push_back(std::to_string(b.offset) + " " + std::to_string(b.type) + " " +
                         hex(b.data));
    } else if (e == "up" || e == "down") {
      r.listed.push_back(e);
      ++levels_seen;
    }
  }
  for (const report_entry& m : reports)
    r.messages.push_back(std::to_string(m.flags) + ":" + m.text);
  line_scan_reset();
  symtab_close();
  parser_set_context(nullptr, nullptr);
  return r;
}

void expect_same(const line_result& whole, const line_result& items) {
  EXPECT_EQ(whole.sized, items.sized);
  EXPECT_EQ(whole.produced, items.produced);
  EXPECT_EQ(whole.operand_count, items.operand_count);
  EXPECT_EQ(whole.calls, items.calls);
  EXPECT_EQ(whole.listed, items.listed);
  EXPECT_EQ(whole.messages, items.messages);
}

struct data_case {
  const char* line;
  bool whole_in_sizing;
  bool whole_in_final;  // with a format that joins raw data
  int bits = 32;
};

const std::string long_string = "db '" + std::string(5000, 'x') + "'";

TEST(DataLine, WholeLineAgreesWithItemsAndDeclinesTheRest) {
  const data_case cases[] = {
      // Taken in both passes.
      {"db 0x33, 0x5f, 0xFF, 0", true, true},
      {"db 300, -300, 255, -128", true, true},  // cut to a byte, no message
      {"dw 58915, -1, 65535, 70000", true, true},
      {"dd 118667452, -662711680, 4294967295, -2147483648", true, true},
      {"dd 0x7fffffff, 0XdeadBEEF, 012", true, true},
      {"db 'index list', 0", true, true},
      {"db \"a;b\", 'c'", true, true},
      {"dw 'abc', 1, ''", true, true},
      {"dd 'a', -  5 ; comment", true, true},
      {"dq 'abcdefghi', 'x'", true, true},
      {"dt 'ab'", true, true},
      {"db ''", true, true},
      {"times 91 db 0x6e", true, true},
      {"times 3 db 'ab', 1", true, true},
      {"times 1500 dd 1", true, true},        // copies tile the joined runs
      {"times 0 dd 1, 2", true, true},
      // Sized by counting, emitted item by item.
      {"dq 1, 2", true, false},               // an error of the final pass
      {"dt -1", true, false},
      {"times 2000 db 'ab', 1", true, false}, // copies would be cut elsewhere
      {"times 1500 dw 1, 2, 3", true, false},
      {long_string.c_str(), true, false},     // more than one joined run
      // Left to the items.
      {"db lab", false, false},
      {"dd lab, 1", false, false},
      {"db 1, lab", false, false},
      {"db 1+2", false, false},
      {"db -lab", false, false},
      {"dd 1.5", false, false},
      {"db 1.5", false, false},
      {"db 5h", false, false},
      {"db 0x", false, false},
      {"db 0x1_0", false, false},
      {"dd 4294967296", false, false},
      {"dd 0x123456789", false, false},
      {"db 1,", false, false},
      {"db", false, false},
      {"db 1 2", false, false},
      {"db 'abc", false, false},
      {"dw `ab`", false, false},
      {"db $", false, false},
      {"db (1)", false, false},
      // 64-bit values may not fit: they warn.
      {"dw 70000, 1", false, false, 64},
      {"dd 0x1ffffffff", false, false, 64},
      {"db 1, 2", false, false, 64},
  };
  for (const data_case& c : cases) {
    for (bool joins : {true, false}) {
      SCOPED_TRACE(std::string(c.line) + (joins ? " (joined)" : " (item calls)"));
      const line_result items = run_line(c.line, false, joins, c.bits);
      const line_result whole = run_line(c.line, true, joins, c.bits);
      EXPECT_FALSE(items.whole_in_sizing || items.whole_in_final);
      EXPECT_EQ(whole.whole_in_sizing, c.whole_in_sizing);
      EXPECT_EQ(whole.whole_in_final, c.whole_in_final && joins);
      expect_same(whole, items);
    }
  }
}

// Lines built from the pieces where a plain item's boundary lies (digit
// counts around the value width, radix forms, signs, quotes, separators),
// each held to its items.
TEST(DataLine, GeneratedLinesAgreeWithTheirItems) {
  // The plain forms first.
  const char* const items[] = {
      "0", "7", "-0", "- 12", "255", "-128", "65535", "4294967295", "1234567890",
      "0x0", "0xff", "0x1ff", "0XFFFFFFFF", "'a'", "'abcde'", "\"x;y\"", "''",
      "4294967296", "9999999999", "01234567890", "0x100000000", "0x", "0x1fg", "12h",
      "1_000", "1.5", "'", "lab", "$", "1+1", "~1", "0b101", "- -1"};
  constexpr uint32_t PLAIN_FORMS = 17;
  constexpr uint32_t ALL_FORMS = sizeof items / sizeof items[0];
  const char* const mnemonics[] = {"db", "dw", "dd", "dq", "dt"};
  const char* const separators[] = {", ", ",", " , ", "\t,", " "};
  uint32_t state = 12345;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  int whole_lines = 0;
  for (int round = 0; round < 400; ++round) {
    std::string line = next(4) == 0 ? "times " + std::to_string(next(3000)) + " " : "";
    line += mnemonics[next(5)];
    line += " ";
    const uint32_t count = 1 + next(6);
    for (uint32_t i = 0; i < count; ++i) {
      if (i) line += separators[next(5) == 0 ? next(5) : 0];
      // Mostly the plain forms, so that whole lines come up often.
      line += items[next(6) == 0 ? next(ALL_FORMS) : next(PLAIN_FORMS)];
    }
    if (next(8) == 0) line += " ; note";
    const bool joins = next(2) == 0;
    SCOPED_TRACE(line + (joins ? " (joined)" : " (item calls)"));
    const line_result items_result = run_line(line, false, joins, 32);
    const line_result whole = run_line(line, true, joins, 32);
    whole_lines += whole.whole_in_sizing;
    expect_same(whole, items_result);
  }
  // The generator must reach the whole-line path, or it tests nothing.
  EXPECT_GT(whole_lines, 150);
}

// The reference the whole line is held to, pinned: items of a line that
// repeats are joined into runs of at most 4096 bytes, each run cut before
// an item that does not fit, and the first copy is a call of its own.
TEST(DataLine, RepeatedCopiesAreJoinedIntoRunsCutBeforeAnItem) {
  struct repeat_case {
    const char* line;
    std::vector<uint32_t> lengths;
  };
  const repeat_case cases[] = {
      {"times 3000 db 'abc'", {3, 4095, 4095, 807}},
      {"times 3000 db 'ab'", {2, 4096, 1902}},
      {"times 3000 db 'a', 'b'", {2, 4096, 1902}},
      {"times 5000 db 7", {1, 4096, 903}},
      {"times 1100 dd 1", {4, 4096, 300}},
      {"times 800 dw 1, 2, 3", {6, 4096, 698}},
  };
  for (const repeat_case& c : cases) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(std::string(c.line) + (whole ? " (whole)" : ""));
      run_line(c.line, whole, true, 32);
      std::vector<uint32_t> lengths;
      std::vector<uint8_t> image = data_format.image();
      for (const out_call& call : data_format.calls) lengths.push_back(call.length());
      EXPECT_EQ(lengths, c.lengths);
      // Every copy's bytes in order.
      ASSERT_FALSE(image.empty());
      const size_t copy = lengths[0];
      for (size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(image[i], image[i % copy]) << i;
    }
  }
}

}  // namespace
