// Template matching on small fixture lists, and the short-jump rule across
// pass stages and optimisation levels; the remembered choice of the real
// table against the plain walk.

#include <gtest/gtest.h>

#include "encoder/match.h"
#include "encoder/size_plan.h"
#include "encoder/templates.h"
#include "encoder_fixture.h"

// Checks how an instruction finds its template row. The small builders make a row and an
// instruction from operand type bits; template_match grades one pair, and choose_template walks a
// list up to the row with opcode -1, returning the first fit or else the best failure code. Jump
// rows also depend on short_jump_fits, which reads the pass stage and optimisation level from
// globals that the tests set themselves. The last two tests run the real table through
// choose_template_planned and compare it with reference_choice. That walk is itself built on
// template_match and short_jump_fits, so the hand-written cases before it are what pin those two
// down.
static const uint8_t plain_program[] = {01, 0x90, 0};
static const uint8_t short_jcc_program[] = {0370, 0330, 0x70, 050, 0};
static const uint8_t short_jmp_program[] = {0371, 01, 0xEB, 050, 0};

// Rows made here and instructions from with_operands share mnemonic 7, so a mnemonic refusal needs
// a row written out by hand, as the case with 8 is. The default program begins with a plain
// literal code, which keeps the short-jump test out unless a case passes a jump program.
static instruction_template row(int count, operand_type a, operand_type b,
                                operand_type c, template_flags flags,
                                const uint8_t* code = plain_program) {
  return instruction_template{7, count, {a, b, c}, code, flags};
}

static operand typed(operand_type type) {
  operand op = blank_operand();
  op.type = type;
  return op;
}

// The number of types becomes the operand count, and nothing here checks it against the room in
// the operands array; the cases pass at most three. Everything but the type keeps its
// blank_operand value, so tests that care about distance must set segment and offset afterwards.
static instruction with_operands(std::vector<operand_type> types) {
  instruction ins = blank_instruction(7);
  ins.operand_count = static_cast<int>(types.size());
  for (size_t i = 0; i < types.size(); i++) ins.operands[i] = typed(types[i]);
  return ins;
}

class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_encoder_test(); }
};

TEST_F(MatchTest, Results) {
  const operand_type mem = OT_MEMORY;
  const operand_type mem16 = OT_MEMORY | OT_SIZE16;
  const operand_type reg8 = OT_R8;
  const operand_type reg16 = OT_R16;
  const operand_type imm = OT_IMM;
  struct {
    const char* name;
    // TF_SAME_SIZE lets an unsized slot borrow the size of a sized one, even when that one comes
    // later. Slots {memory, r8} given {word memory, r8} therefore end in MATCH_SIZE_MISMATCH: the
    // byte size found in slot 1 is held against operand 0.
    instruction_template tpl;
    // A TF_SIZE flag gives unsized slots an implied size, and TF_AR1 or TF_AR2 narrows it to
    // operand 1 or 2, counting from 0. With TF_SIZE8 and TF_AR2, two word registers and a byte
    // immediate fit, since the byte size is held against the immediate alone; a word immediate in
    // that place is a size mismatch.
    std::vector<operand_type> given;
    // Operands are tried from the left and the first failure is the answer. Unsized memory against
    // an rm8 slot gives MATCH_NEEDS_SIZE although the byte register after it could not fill an r16
    // slot; once the memory operand is a word that fits rm16, that same register gives MATCH_NONE.
    int expected;
  } cases[] = {
      {"fits", row(2, OT_RM16, OT_R16, 0, 0), {reg16, reg16}, MATCH_FITS},
      {"operand count", row(1, OT_RM16, 0, 0, 0), {reg16, reg16}, MATCH_NONE},
      {"other mnemonic", instruction_template{8, 0, {0, 0, 0}, plain_program, 0}, {},
       MATCH_NONE},
      {"class missing", row(1, OT_REG_AX, 0, 0, 0), {reg16}, MATCH_NONE},
      {"size differs", row(1, OT_RM16, 0, 0, 0), {reg8}, MATCH_NONE},
      {"unsized memory needs a size", row(2, OT_RM8, imm, 0, TF_SAME_SIZE), {mem, imm},
       MATCH_NEEDS_SIZE},
      {"first failing operand decides", row(2, OT_RM8, OT_R16, 0, 0), {mem, reg8},
       MATCH_NEEDS_SIZE},
      {"later operand fails outright", row(2, OT_RM16, OT_R16, 0, 0), {mem16, reg8},
       MATCH_NONE},
      {"same size from a later slot", row(2, mem, OT_R8, 0, TF_SAME_SIZE), {mem16, reg8},
       MATCH_SIZE_MISMATCH},
      {"same size agrees", row(2, mem, OT_R8, 0, TF_SAME_SIZE),
       {OT_MEMORY | OT_SIZE8, reg8}, MATCH_FITS},
      {"unsized slot without implied size refuses a sized operand", row(1, mem, 0, 0, 0), {mem16},
       MATCH_SIZE_MISMATCH},
      {"implied size", row(1, imm, 0, 0, TF_SIZE16), {OT_IMM | OT_SIZE16}, MATCH_FITS},
      {"implied size refuses another", row(1, imm, 0, 0, TF_SIZE16),
       {OT_IMM | OT_SIZE8}, MATCH_SIZE_MISMATCH},
      {"AR2 limits the implied size to operand 2",
       row(3, reg16, reg16, imm, TF_SIZE8 | TF_AR2),
       {reg16, reg16, OT_IMM | OT_SIZE8}, MATCH_FITS},
      {"AR2 refuses a word count", row(3, reg16, reg16, imm, TF_SIZE8 | TF_AR2),
       {reg16, reg16, OT_IMM | OT_SIZE16}, MATCH_SIZE_MISMATCH},
      {"AR1 gives the implied size to operand 1",
       row(2, OT_XMMREG, mem, 0, TF_SIZE32 | TF_AR1), {OT_XMMREG, mem16},
       MATCH_SIZE_MISMATCH},
      {"implied 64-bit size", row(2, OT_XMMREG, mem, 0, TF_SIZE64),
       {OT_XMMREG, OT_MEMORY | OT_SIZE64}, MATCH_FITS},
      {"implied 64-bit size keeps the unsized form", row(2, OT_XMMREG, mem, 0, TF_SIZE64),
       {OT_XMMREG, mem}, MATCH_FITS},
      {"implied 64-bit size refuses a dword", row(2, OT_XMMREG, mem, 0, TF_SIZE64),
       {OT_XMMREG, OT_MEMORY | OT_SIZE32}, MATCH_SIZE_MISMATCH},
      {"SM2 covers the first two only",
       row(3, mem, OT_R16, imm, TF_SAME_SIZE2 | TF_SIZE8 | TF_AR2),
       {mem16, reg16, OT_IMM | OT_SIZE8}, MATCH_FITS},
      {"SM2 size mismatch", row(3, mem, OT_R16, imm, TF_SAME_SIZE2 | TF_SIZE8 | TF_AR2),
       {OT_MEMORY | OT_SIZE32, reg16, imm}, MATCH_SIZE_MISMATCH},
      {"to needs a to slot", row(1, OT_FPUREG, 0, 0, 0), {OT_FPUREG | OT_TO}, MATCH_NONE},
      {"to slot", row(1, OT_FPUREG | OT_TO, 0, 0, 0), {OT_FPUREG | OT_TO}, MATCH_FITS},
      {"colon needs a colon slot", row(2, imm, imm, 0, 0), {imm | OT_COLON, imm},
       MATCH_NONE},
      {"short is a size", row(1, imm, 0, 0, 0), {imm | OT_SHORT}, MATCH_SIZE_MISMATCH},
      {"short slot", row(1, imm | OT_SHORT, 0, 0, 0), {imm | OT_SHORT}, MATCH_FITS},
      {"near slot needs near", row(1, imm | OT_NEAR, 0, 0, 0), {imm}, MATCH_NEEDS_SIZE},
      {"signed byte slot", row(1, OT_SBYTE_IMM, 0, 0, 0), {imm}, MATCH_NONE},
      {"signed byte given", row(1, OT_SBYTE_IMM, 0, 0, 0), {imm | OT_SBYTE}, MATCH_FITS},
      {"one slot", row(1, OT_UNITY, 0, 0, 0), {imm | OT_ONE | OT_SBYTE}, MATCH_FITS},
      {"level", row(0, 0, 0, 0, TF_P6), {}, MATCH_NEEDS_LEVEL},
      {"jump match", row(1, imm, 0, 0, 0, short_jmp_program), {imm}, MATCH_JUMP_TEST},
  };
  // The level has to lie below TF_P6 for the "level" case to be refused, while rows without a
  // level flag still pass.
  encoder_current.cpu_level = TF_486;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    instruction ins = with_operands(c.given);
    // For a jump row the answer is MATCH_JUMP_TEST and not a fit: template_match sees neither
    // offset nor mode, so the caller has to run short_jump_fits to settle it.
    EXPECT_EQ(template_match(&c.tpl, &ins), c.expected);
  }
  // The level compares as a field: equal is enough.
  instruction_template p6 = row(0, 0, 0, 0, TF_P6);
  // With no operands on either side and equal mnemonics, the cpu level is the one thing left that
  // could refuse this row.
  instruction none = with_operands({});
  encoder_current.cpu_level = TF_P6;
  EXPECT_EQ(template_match(&p6, &none), MATCH_FITS);
}

TEST_F(MatchTest, ChoiceTakesTheFirstFitAndKeepsTheBestFailure) {
  static const uint8_t second[] = {01, 0x91, 0};
  // Traced for a word register at level 386: row 0 wants a byte and fails, row 1 matches the
  // operand but needs a P6, row 2 fits. Row 3 has the same slot as row 2, so getting the address
  // of row 2 shows that the walk stops at the first fit. The row with opcode -1 ends the list.
  const instruction_template list[] = {
      row(1, OT_RM8, 0, 0, 0),
      row(1, OT_RM16, 0, 0, TF_P6),
      row(1, OT_RM16, 0, 0, 0, second),
      row(1, OT_RM16, 0, 0, 0),
      {-1, 0, {0, 0, 0}, nullptr, 0},
  };
  encoder_current.cpu_level = TF_386;
  int best = -1;
  instruction ins = with_operands({OT_R16});
  const instruction_template* tpl = choose_template(list, 0, 0, 16, &ins, &best);
  ASSERT_EQ(tpl, &list[2]);
  EXPECT_EQ(best, MATCH_FITS);

  // Without a size the memory operand could still become a byte or a word, so the failure kept is
  // the one that asks the user for a size and not the general one.
  ins = with_operands({OT_MEMORY});
  EXPECT_EQ(choose_template(list, 0, 0, 16, &ins, &best), nullptr);
  EXPECT_EQ(best, MATCH_NEEDS_SIZE);
  EXPECT_STREQ(match_failure_message(best), "operation size not specified");

  // A dword size is stated but no row takes one, so there is nothing the user could add and the
  // general failure remains.
  ins = with_operands({OT_MEMORY | OT_SIZE32});
  EXPECT_EQ(choose_template(list, 0, 0, 16, &ins, &best), nullptr);
  EXPECT_EQ(best, MATCH_NONE);
  EXPECT_STREQ(match_failure_message(best), "invalid combination of opcode and operands");

  // The level is still TF_386 from above. Both rows accept the word register and are refused for
  // their level alone, so MATCH_NEEDS_LEVEL is what survives as the best failure.
  const instruction_template level_list[] = {
      row(1, OT_RM16, 0, 0, TF_P6),
      row(1, OT_RM16, 0, 0, TF_PENT),
      {-1, 0, {0, 0, 0}, nullptr, 0},
  };
  ins = with_operands({OT_R16});
  EXPECT_EQ(choose_template(level_list, 0, 0, 16, &ins, &best), nullptr);
  EXPECT_EQ(best, MATCH_NEEDS_LEVEL);
  EXPECT_STREQ(match_failure_message(best), "no instruction for this cpu level");
  EXPECT_STREQ(match_failure_message(MATCH_SIZE_MISMATCH), "mismatch in operand sizes");
  // This code can be left as the best failure when a jump row matched its operand but the target
  // was too far and no later row took over; it then reads as the general message.
  EXPECT_STREQ(match_failure_message(MATCH_JUMP_TEST),
               "invalid combination of opcode and operands");
}

TEST_F(MatchTest, JumpMatchRowsDependOnTheShortTest) {
  // The near form stands after the short one because the first fit wins; in the other order the
  // short row would not be reached. The leading 0322 emits no byte, so the program is E9 followed
  // by a displacement.
  static const uint8_t near_program[] = {0322, 01, 0xE9, 064, 0};
  const instruction_template list[] = {
      row(1, OT_IMM, 0, 0, 0, short_jmp_program),
      row(1, OT_IMM, 0, 0, 0, near_program),
      {-1, 0, {0, 0, 0}, nullptr, 0},
  };
  instruction ins = with_operands({OT_IMM});
  // The target must lie in the segment given to choose_template, here 0, or the short form is
  // refused before distance matters.
  ins.operands[0].segment = 0;
  // EB and its one displacement byte end at 0x102, and the displacement counts from there. Target
  // 0x181 is 127 away, the largest signed byte, so the short row is chosen; 0x182 is 128 away and
  // falls through to the near row.
  ins.operands[0].offset = 0x100 + 2 + 127;
  EXPECT_EQ(choose_template(list, 0, 0x100, 16, &ins, nullptr), &list[0]);
  ins.operands[0].offset = 0x100 + 2 + 128;
  EXPECT_EQ(choose_template(list, 0, 0x100, 16, &ins, nullptr), &list[1]);
  // A signed byte reaches one further backwards: 0x82 lies at -128 and stays short, 0x81 lies at
  // -129 and goes near.
  ins.operands[0].offset = 0x100 + 2 - 128;
  EXPECT_EQ(choose_template(list, 0, 0x100, 16, &ins, nullptr), &list[0]);
  ins.operands[0].offset = 0x100 + 2 - 129;
  EXPECT_EQ(choose_template(list, 0, 0x100, 16, &ins, nullptr), &list[1]);
}

TEST_F(MatchTest, ShortJumpTestDistance) {
  instruction ins = with_operands({OT_IMM});
  ins.operands[0].segment = 2;
  // The distance counts from the end of the whole instruction, prefixes
  // included: with one prefix the end lies at 0x103.
  ins.prefix_list[0] = 31;  // ds
  ins.prefix_count = 1;
  ins.operands[0].offset = 0x103 + 127;
  EXPECT_EQ(short_jump_fits(2, 0x100, 16, &ins, short_jcc_program), 1);
  ins.operands[0].offset = 0x103 + 128;
  EXPECT_EQ(short_jump_fits(2, 0x100, 16, &ins, short_jcc_program), 0);
  // A prefix that makes no byte in this mode does not count (o16 in BITS 16).
  ins.prefix_list[0] = 84;
  ins.operands[0].offset = 0x102 + 127;
  EXPECT_EQ(short_jump_fits(2, 0x100, 16, &ins, short_jcc_program), 1);
  // Target 0x182 separates the two modes. In BITS 16 the o16 prefix adds nothing, the end is 0x102
  // and the distance is 128, too far. In BITS 32 the prefix is a real byte, the end moves to 0x103
  // and the distance is 127, which fits.
  ins.operands[0].offset = 0x103 + 127;
  EXPECT_EQ(short_jump_fits(2, 0x100, 16, &ins, short_jcc_program), 0);
  EXPECT_EQ(short_jump_fits(2, 0x100, 32, &ins, short_jcc_program), 1);
  // Another segment never takes the short form.
  ins.prefix_count = 0;
  // This target is the very end of the instruction, distance 0, so the refusal below can come from
  // nothing but the differing segment.
  ins.operands[0].offset = 0x102;
  EXPECT_EQ(short_jump_fits(4, 0x100, 16, &ins, short_jcc_program), 0);
  // Only jump-match programs are asked about.
  EXPECT_EQ(short_jump_fits(2, 0x100, 16, &ins, plain_program), 0);
}

// A forward target has no address yet, so the answer is a policy and not a distance. In these
// cases strict makes the conditional jump short at whatever stage and level, while the plain jmp
// answers as it does without strict.
TEST_F(MatchTest, ForwardTargetsByStageAndLevel) {
  // expected: {conditional, jmp}
  struct {
    int optimize;
    int stage;
    bool strict;
    int jcc;
    int jmp;
  } cases[] = {
      {-1, 1, false, 1, 0}, {-1, 2, false, 1, 0},  // off: Jcc short, JMP near
      {0, 1, false, 0, 0},  {0, 2, false, 0, 0},   // level 0: both near
      {2, 0, false, 1, 1},  {2, 1, false, 0, 0},   // optimising passes: short
      {2, 2, false, 0, 0},
      {0, 2, true, 1, 0},   {2, 2, true, 1, 0},    // strict Jcc: short always
      {2, 0, true, 1, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "optimize " << c.optimize << " stage "
                                    << c.stage << " strict " << c.strict);
    // Both globals are written for each case because the values of the case before would otherwise
    // carry over.
    settings.optimize_level = c.optimize;
    pass_stage = c.stage;
    instruction ins = with_operands({OT_IMM | (c.strict ? OT_STRICT : 0)});
    ins.operands[0].operand_flags = OPF_FORWARD;
    ins.has_forward_ref = 1;
    ins.operands[0].segment = 9;  // not consulted for a forward target
    // Measured as an ordinary target this would be far out of reach and in the wrong segment, so
    // an answer of 1 shows that neither was looked at.
    ins.operands[0].offset = 0x7FFF0000;
    EXPECT_EQ(short_jump_fits(0, 0, 16, &ins, short_jcc_program), c.jcc);
    EXPECT_EQ(short_jump_fits(0, 0, 16, &ins, short_jmp_program), c.jmp);
  }
}

// The plain walk over a list: what choose_template must give whether its
// memo of the shape is new or old.
static const instruction_template* reference_choice(
    const instruction_template* list, int32_t offset, int bits,
    const instruction* ins, int* best_out) {
  // The failure codes are ordered by how close a row came, MATCH_NONE lowest, and the walk keeps
  // the largest one. Reordering them would change which message the user gets.
  int best = MATCH_NONE;
  for (const instruction_template* tpl = list; tpl->opcode != -1; tpl++) {
    int result = template_match(tpl, ins);
    // short_jump_fits gives 0 or 1, and MATCH_JUMP_TEST plus 1 must equal MATCH_FITS. A short
    // target thus turns the result into a fit, and a far one leaves it as a failure that can still
    // be the best so far. Segment 0 is fixed here, so callers must look up from segment 0 as well.
    if (result == MATCH_JUMP_TEST)
      result += short_jump_fits(0, offset, bits, ins, tpl->code);
    if (result == MATCH_FITS) {
      *best_out = result;
      return tpl;
    }
    if (result > best) best = result;
  }
  *best_out = best;
  return nullptr;
}

// Every row's own slot types as a shape, tried on its mnemonic's list and
// the next mnemonic's, at several levels and modes, twice each (the second
// lookup finds the memo); immediates at distances on both sides of the
// short-jump limit, so memoised jump rows still take their test.
TEST_F(MatchTest, RememberedChoiceEqualsThePlainWalk) {
  int compared = 0, jumps = 0;
  for (int i = 0; i < template_rows_length; i++) {
    const instruction_template& row = template_rows[i];
    // Negative opcodes mark the ends of lists within the table and have no list of their own to
    // look up.
    if (row.opcode < 0) continue;
    instruction ins = blank_instruction(row.opcode);
    ins.operand_count = row.operand_count;
    for (int k = 0; k < row.operand_count; k++) ins.operands[k] = typed(row.operands[k]);
    // The neighbouring list is asked for a shape it was not written for, which exercises failures
    // as well as fits; the modulo wraps the last mnemonic to 0. The instruction's mnemonic must
    // change along with the list, or its rows would be refused for that alone.
    for (int mnemonic : {row.opcode, (row.opcode + 1) % MNEMONIC_COUNT}) {
      ins.mnemonic = mnemonic;
      const instruction_template* list = template_table[mnemonic];
      for (uint32_t level : {TF_8086, TF_386, TF_PENT, TF_LEVEL}) {
        for (int bits : {16, 32, 64}) {
          for (int32_t target : {0x100 + 2 + 127, 0x100 + 2 + 128, 0x100 - 200}) {
            // Level, mode and target change while the shape stays the same, so an answer
            // remembered under one setting and handed out under another would differ from the
            // fresh walk.
            encoder_current.cpu_level = level;
            encoder_current.bits = bits;
            ins.operands[0].segment = 0;
            ins.operands[0].offset = target;
            int want_best = -1;
            const instruction_template* want =
                reference_choice(list, 0x100, bits, &ins, &want_best);
            for (int round = 0; round < 2; round++) {
              // Both outputs are reset for each round, so the second lookup has to fill them
              // itself and cannot pass on what the first one left.
              int best = -1;
              const size_plan* plan = nullptr;
              const instruction_template* got = choose_template_planned(
                  list, 0, 0x100, bits, &ins, &best, &plan);
              ASSERT_EQ(got, want) << "row " << i << " mnemonic "
                                   << mnemonic_names[mnemonic] << " bits " << bits;
              EXPECT_EQ(best, want_best) << "row " << i;
              EXPECT_EQ(plan != nullptr, got != nullptr);
              compared++;
            }
            // Counted outside the round loop, once per combination, and just where the chosen
            // row's first code is BC_SHORT_JCC or above.
            if (want && want->code[0] >= BC_SHORT_JCC) jumps++;
          }
        }
      }
    }
  }
  // These floors keep the test from passing with nothing compared, for instance if the table came
  // out nearly empty or the jump rows were no longer chosen.
  EXPECT_GT(compared, 10000);
  EXPECT_GT(jumps, 50);
}

// Shapes that differ from a row's own in one bit of one operand, each looked
// up after the row's shape: where the bit is one no row of the list asks for,
// the lookup shares the row's memo, and must still give the plain walk's
// choice, and a size plan that counts what the program counts.
TEST_F(MatchTest, ShapesDifferingInOneMarkShareOnlyWhatTheWalkShares) {
  int compared = 0, planned = 0;
  encoder_current.cpu_level = TF_LEVEL;
  for (int bits : {16, 32}) {
    encoder_current.bits = bits;
    for (int i = 0; i < template_rows_length; i++) {
      const instruction_template& row = template_rows[i];
      if (row.opcode < 0) continue;
      const instruction_template* list = template_table[row.opcode];
      instruction base = blank_instruction(row.opcode);
      base.operand_count = row.operand_count;
      for (int k = 0; k < row.operand_count; k++) base.operands[k] = typed(row.operands[k]);
      for (int k = 0; k < row.operand_count; k++) {
        // Bit -1 stands for the unchanged shape and must come first, so that the row's own shape
        // has been looked up before its variants. Rows without operands do not enter this loop and
        // add nothing to the counts.
        for (int bit = -1; bit < 31; bit++) {
          instruction ins = base;
          // The exclusive or sets a mark that was clear and clears one that was set, so variants
          // both gain and lose a bit. Each starts again from base, which keeps the changes from
          // piling up.
          if (bit >= 0) ins.operands[k].type ^= operand_type{1} << bit;
          int want_best = -1, best = -1;
          const instruction_template* want =
              reference_choice(list, 0x100, bits, &ins, &want_best);
          const size_plan* plan = nullptr;
          const instruction_template* got =
              choose_template_planned(list, 0, 0x100, bits, &ins, &best, &plan);
          ASSERT_EQ(got, want) << "row " << i << " operand " << k << " bit " << bit;
          ASSERT_EQ(best, want_best) << "row " << i << " operand " << k << " bit " << bit;
          compared++;
          // A row found past the memo's candidates comes without a plan.
          if (!plan) continue;
          // A negative result gives no size to compare. Otherwise the plan must agree with
          // program_size, which works from the chosen row's byte codes.
          const int32_t size = planned_size(*plan, &ins, bits);
          if (size < 0) continue;
          EXPECT_EQ(size, program_size(0, 0x100, bits, &ins, got->code))
              << "row " << i << " operand " << k << " bit " << bit;
          planned++;
        }
      }
    }
  }
  EXPECT_GT(compared, 100000);
  // Two checks above skip to the next variant without a word; this floor makes sure enough plans
  // got through to the size comparison.
  EXPECT_GT(planned, 5000);
}
