// Shape of the compiled template table: counts, list structure, program
// well-formedness, the order rules, the condition table and the register
// columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/mnemonics.h"
#include "encoder/templates.h"

static int mnemonic_number(const char* name) {
  for (int i = 0; i < MNEMONIC_COUNT; ++i)
    if (std::strcmp(mnemonic_names[i], name) == 0) return i;
  ADD_FAILURE() << "no mnemonic " << name;
  return 0;
}

static std::vector<const instruction_template*> rows_of(const char* name) {
  std::vector<const instruction_template*> out;
  for (const instruction_template* t = template_table[mnemonic_number(name)]; t->opcode != -1; ++t)
    out.push_back(t);
  return out;
}

// Program bytes up to (not including) the end code, read code by code.
static std::vector<uint8_t> program_of(const instruction_template* t) {
  std::vector<uint8_t> out;
  for (const uint8_t* p = t->code; *p; ++p) {
    int args = bc_argument_bytes(*p);
    out.push_back(*p);
    for (int i = 0; i < args; ++i) out.push_back(*++p);
  }
  return out;
}

static std::string where(const instruction_template* t) {
  const char* origin = template_origins[t - template_rows];
  return origin ? origin : "?";
}

TEST(TemplateTable, CountsOverall) {
  int rows = 0, with_rows = 0;
  std::set<std::string> without;
  for (int m = 0; m < MNEMONIC_COUNT; ++m) {
    rows += template_index[m].count;
    if (template_index[m].count) ++with_rows;
    else without.insert(mnemonic_names[m]);
  }
  EXPECT_EQ(rows, 1637);  // with the ten no-operand x87 forms
  EXPECT_EQ(rows, TEMPLATE_COUNT);
  EXPECT_EQ(with_rows, 553);
  EXPECT_EQ(with_rows, TEMPLATE_MNEMONIC_COUNT);
  EXPECT_EQ(without, (std::set<std::string>{"db", "dd", "dq", "dt", "dw", "incbin", "resd", "resq",
                                           "rest", "resw"}));
  EXPECT_EQ(template_rows_length, 1637 + MNEMONIC_COUNT);
}

TEST(TemplateTable, CountsPerMnemonic) {
  const std::map<std::string, size_t> expected = {
      {"mov", 39}, {"add", 25}, {"adc", 25}, {"and", 25}, {"cmp", 25}, {"or", 25},
      {"sbb", 25}, {"sub", 25}, {"xor", 25}, {"jmp", 27}, {"call", 25}, {"j", 8},
      {"push", 12}, {"pop", 7},  {"imul", 31}, {"equ", 2}, {"resb", 1}, {"fxch", 4},
      {"cmpxchg486", 6}, {"umov", 12}, {"ibts", 4}, {"xbts", 4}, {"monitor", 2}, {"mwait", 2},
      {"cmov", 4}, {"set", 2}, {"jmpe", 5}, {"pfadd", 2}, {"pdistib", 1}, {"paveb", 2},
  };
  for (const auto& [name, count] : expected) EXPECT_EQ(rows_of(name.c_str()).size(), count) << name;
}

// Every list is a contiguous run closed by opcode -1, reachable both through
// template_table and template_index; records carry their own number and
// leave unused slots empty.
TEST(TemplateTable, ListStructure) {
  for (int m = 0; m < MNEMONIC_COUNT; ++m) {
    const template_span span = template_index[m];
    ASSERT_EQ(template_table[m], &template_rows[span.first]) << mnemonic_names[m];
    for (int i = 0; i < span.count; ++i) {
      const instruction_template& t = template_rows[span.first + i];
      EXPECT_EQ(t.opcode, m) << where(&t);
      EXPECT_GE(t.operand_count, 0);
      EXPECT_LE(t.operand_count, 3);
      for (int s = t.operand_count; s < 3; ++s) EXPECT_EQ(t.operands[s], 0u) << where(&t);
      for (int s = 0; s < t.operand_count; ++s) EXPECT_NE(t.operands[s], 0u) << where(&t);
    }
    const instruction_template& end = template_rows[span.first + span.count];
    EXPECT_EQ(end.opcode, -1) << mnemonic_names[m];
    ASSERT_NE(end.code, nullptr);
    if (m + 1 < MNEMONIC_COUNT) {
      EXPECT_EQ(template_index[m + 1].first, span.first + span.count + 1);
    }
  }
}

TEST(TemplateTable, ProgramsAreWellFormed) {
  for (int i = 0; i < template_rows_length; ++i) {
    const instruction_template& t = template_rows[i];
    ASSERT_NE(t.code, nullptr);
    if (t.opcode == -1) continue;
    bool first = true;
    for (const uint8_t* p = t.code; *p; ++p) {
      int args = bc_argument_bytes(*p);
      ASSERT_GE(args, 0) << where(&t) << " code " << std::oct << int(*p);
      if (*p == BC_SHORT_JCC || *p == BC_SHORT_JMP) {
        EXPECT_TRUE(first) << where(&t);
      }
      if (*p == BC_OPCODE_WORD_SB || *p == BC_OPCODE_WORD_SB + 1 || *p == BC_OPCODE_WORD_SB + 2 ||
          *p == BC_OPCODE_DWORD_SB || *p == BC_OPCODE_DWORD_SB + 1 ||
          *p == BC_OPCODE_DWORD_SB + 2) {
        EXPECT_EQ(p[1], 01) << where(&t);
      }
      p += args;
      first = false;
    }
    const uint32_t level = (t.flags & TF_LEVEL) >> TF_LEVEL_SHIFT;
    EXPECT_TRUE(level <= 9 || level == 15) << where(&t);
    EXPECT_EQ(level == 15, t.opcode == mnemonic_number("jmpe")) << where(&t);
  }
}

// A zero argument byte is data, not the end of the program.
TEST(TemplateTable, ZeroArgumentByteDoesNotEndProgram) {
  auto rows = rows_of("cmpeqps");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(program_of(rows[0]),
            (std::vector<uint8_t>{0301, 0331, 02, 0x0F, 0xC2, 0110, 01, 0x00}));
  auto add = rows_of("add");
  EXPECT_EQ(program_of(add[0]), (std::vector<uint8_t>{0300, 017, 0101}));
}

// Order rules: a row a later row could never be reached past must come
// after it.  Checked on shapes: two rows that differ only in one slot.
TEST(TemplateTable, SignedByteFormsPrecedeGeneralImmediates) {
  for (int m = 0; m < MNEMONIC_COUNT; ++m) {
    const template_span span = template_index[m];
    for (int i = 0; i < span.count; ++i) {
      const instruction_template& a = template_rows[span.first + i];
      for (int j = 0; j < span.count; ++j) {
        const instruction_template& b = template_rows[span.first + j];
        if (a.operand_count != b.operand_count) continue;
        bool shape = true;
        int slot = -1;
        for (int s = 0; s < a.operand_count; ++s) {
          if (a.operands[s] == OT_SBYTE_IMM && b.operands[s] == OT_IMM) slot = s;
          else if (a.operands[s] != b.operands[s]) shape = false;
        }
        if (shape && slot >= 0) {
          EXPECT_LT(i, j) << where(&a) << " after " << where(&b);
        }
      }
    }
  }
}

// For jumps: the short form, then the jump-match form, then the near forms
// of the unqualified immediate.
TEST(TemplateTable, JumpFormsInOrder) {
  for (const char* name : {"jmp", "j"}) {
    auto rows = rows_of(name);
    int short_row = -1, match_row = -1, first_near = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
      const instruction_template* t = rows[i];
      bool match = t->code[0] == BC_SHORT_JCC || t->code[0] == BC_SHORT_JMP;
      if (t->operands[0] == (OT_IMM | OT_SHORT) && short_row < 0) short_row = int(i);
      if (match && match_row < 0) match_row = int(i);
      if (t->operand_count == 1 && t->operands[0] == OT_IMM && !match && first_near < 0)
        first_near = int(i);
    }
    ASSERT_GE(short_row, 0) << name;
    ASSERT_GE(match_row, 0) << name;
    EXPECT_LT(short_row, match_row) << name;
    EXPECT_LT(match_row, first_near) << name;
  }
  // CALL has neither a short form nor a jump-match form.
  for (const instruction_template* t : rows_of("call")) {
    EXPECT_NE(t->code[0], BC_SHORT_JMP);
    EXPECT_FALSE(t->operands[0] & OT_SHORT);
  }
}

// Where a general-purpose register pair has two encodings, the store
// direction (ModRM r/m = operand 0, code 0101) is listed first; XCHG, whose
// operands are interchangeable, takes the load direction (0110) that
// existing binaries hold.
TEST(TemplateTable, StoreDirectionFirstForRegisterPairs) {
  for (const char* name : {"mov", "add", "adc", "and", "cmp", "or", "sbb", "sub", "xor", "xchg",
                           "umov"}) {
    const uint8_t direction = std::string(name) == "xchg" ? 0110 : 0101;
    std::map<operand_type, const instruction_template*> first;
    for (const instruction_template* t : rows_of(name)) {
      if (t->operand_count != 2 || t->operands[0] != t->operands[1] ||
          !(t->operands[0] == OT_R8 || t->operands[0] == OT_R16 || t->operands[0] == OT_R32))
        continue;
      if (first.count(t->operands[0])) continue;
      first[t->operands[0]] = t;
      auto prog = program_of(t);
      EXPECT_NE(std::find(prog.begin(), prog.end(), direction), prog.end()) << where(t);
    }
    EXPECT_EQ(first.size(), 3u) << name;
  }
}

// Register-specific immediate forms (al/ax/eax, B0h/B8h + register) come
// before the general r/m forms with an unsized immediate.
TEST(TemplateTable, SpecificImmediateFormsPrecedeRmForms) {
  for (const char* name : {"mov", "add", "adc", "and", "cmp", "or", "sbb", "sub", "xor", "test"}) {
    auto rows = rows_of(name);
    int last_specific = -1, first_rm = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
      const instruction_template* t = rows[i];
      if (t->operand_count != 2 || !(t->operands[1] & OT_IMM)) continue;
      operand_type dst = t->operands[0];
      if ((dst & OT_ACC) || dst == OT_R8 || dst == OT_R16 || dst == OT_R32) last_specific = int(i);
      bool rm = dst == OT_RM8 || dst == OT_RM16 || dst == OT_RM32;
      if (rm && t->operands[1] == OT_IMM && first_rm < 0) first_rm = int(i);
    }
    ASSERT_GE(last_specific, 0) << name;
    ASSERT_GE(first_rm, 0) << name;
    EXPECT_LT(last_specific, first_rm) << name;
  }
}

// Synonyms share a code and opposite conditions differ only in bit 0 (the
// jump-over form of a conditional jump relies on this).
TEST(ConditionTable, SynonymsAndOpposites) {
  const char* const suffixes[CONDITION_COUNT] = {
      "a", "ae", "b", "be", "c", "e", "g", "ge", "l", "le", "na", "nae", "nb", "nbe", "nc",
      "ne", "ng", "nge", "nl", "nle", "no", "np", "ns", "nz", "o", "p", "pe", "po", "s", "z"};
  auto code = [&](const char* s) {
    for (int i = 0; i < CONDITION_COUNT; ++i)
      if (std::strcmp(suffixes[i], s) == 0) return int(condition_table[i]);
    ADD_FAILURE() << s;
    return -1;
  };
  const std::vector<std::vector<const char*>> synonyms = {
      {"b", "c", "nae"}, {"ae", "nb", "nc"}, {"e", "z"},   {"ne", "nz"},  {"be", "na"},
      {"a", "nbe"},      {"l", "nge"},       {"ge", "nl"}, {"le", "ng"},  {"g", "nle"},
      {"p", "pe"},       {"np", "po"},       {"o"},        {"no"},        {"s"}, {"ns"}};
  std::set<int> seen;
  for (const auto& group : synonyms) {
    for (const char* s : group) EXPECT_EQ(code(s), code(group[0])) << s;
    EXPECT_TRUE(seen.insert(code(group[0])).second) << group[0];
  }
  EXPECT_EQ(seen.size(), 16u);
  for (int i = 0; i < CONDITION_COUNT; ++i) {
    EXPECT_LT(condition_table[i], 16);
    std::string negated = std::string("n") + suffixes[i];
    for (int j = 0; j < CONDITION_COUNT; ++j)
      if (negated == suffixes[j]) {
        EXPECT_EQ(condition_table[i] ^ 1, condition_table[j]) << negated;
      }
  }
  EXPECT_EQ(condition_table[23], 5);  // nz: jnz is 75h
  EXPECT_EQ(code("o"), 0);
  EXPECT_EQ(code("g"), 15);
}

// The register columns, checked by name: sorting the 80 names in byte order
// must give each register its x86 field number and its class word.
TEST(RegisterColumns, ByName) {
  struct reg {
    std::string name;
    int code;
    operand_type cls;
  };
  std::vector<reg> regs;
  const char* gp[3][8] = {{"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"},
                          {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"},
                          {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"}};
  const operand_type gp_class[3] = {OT_R8, OT_R16, OT_R32};
  const operand_type acc[3][3] = {{OT_REG_AL, OT_REG_CL, OT_REG_DL},
                                  {OT_REG_AX, OT_REG_CX, OT_REG_DX},
                                  {OT_REG_EAX, OT_REG_ECX, OT_REG_EDX}};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 8; ++i) regs.push_back({gp[w][i], i, i < 3 ? acc[w][i] : gp_class[w]});
  const char* seg[8] = {"es", "cs", "ss", "ds", "fs", "gs", "segr6", "segr7"};
  const operand_type seg_class[8] = {OT_REG_DESS, OT_REG_CS,   OT_REG_DESS,  OT_REG_DESS,
                                     OT_REG_FSGS, OT_REG_FSGS, OT_REG_SEG67, OT_REG_SEG67};
  for (int i = 0; i < 8; ++i) regs.push_back({seg[i], i, seg_class[i]});
  for (int i = 0; i < 8; ++i) {
    std::string n = std::to_string(i);
    regs.push_back({"cr" + n, i, OT_REG_CREG});
    regs.push_back({"dr" + n, i, OT_REG_DREG});
    regs.push_back({"tr" + n, i, OT_REG_TREG});
    regs.push_back({"st" + n, i, i == 0 ? OT_FPU0 : OT_FPUREG});
    regs.push_back({"mm" + n, i, OT_MMXREG});
    regs.push_back({"xmm" + n, i, OT_XMMREG});
  }
  ASSERT_EQ(regs.size(), 80u);
  std::sort(regs.begin(), regs.end(), [](const reg& a, const reg& b) { return a.name < b.name; });
  for (size_t i = 0; i < regs.size(); ++i) {
    EXPECT_EQ(register_encoding[i + 1], regs[i].code) << regs[i].name;
    EXPECT_EQ(register_class_word[i + 1], regs[i].cls) << regs[i].name;
  }
  EXPECT_EQ(regs[1 - 1].name, "ah");
  EXPECT_EQ(regs[33 - 1].name, "eax");
  EXPECT_EQ(regs[57 - 1].name, "st0");
}
