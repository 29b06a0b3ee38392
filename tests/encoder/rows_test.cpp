// Every row of the real template table, instantiated with operands that fit
// its slots: the instance must match the row, and counting its program must
// give exactly the bytes that generating it emits, in both modes, with and
// without optimisation, for several addresses and immediates; a size plan
// of the instance's shape must agree with the count, and a format that
// joins raw data must get the same bytes.

#include <gtest/gtest.h>

#include "encoder/match.h"
#include "encoder/size_plan.h"
#include "encoder/templates.h"
#include "encoder_fixture.h"

static recording_format rows_format;

// The first register whose class word the slot accepts with the same size
// byte (so that st slots get an FPU register, not cs, whose class shares
// the sub-class bit).
static int register_for(operand_type slot) {
  for (int reg = 1; reg <= 80; reg++) {
    const operand_type cls = register_class_word[reg];
    const operand_type given = (cls & OT_FPUREG && !(cls & OT_REG)) ? cls : cls | OT_REG;
    if ((slot & ~given & ~OT_TO) == 0 &&
        (slot & OT_SIZE_MASK) == (given & OT_SIZE_MASK)) {
      return reg;
    }
  }
  return 0;
}

struct variant {
  bool memory_for_rm;  // rm slots take the memory form
  operand memory;
  operand immediate;
};

static operand instance(operand_type slot, const variant& v, bool* ok) {
  operand op = blank_operand();
  const operand_type size = slot & OT_SIZE_MASK;
  const operand_type extra = slot & (OT_TO | OT_COLON | OT_STRICT);
  if (slot & OT_IMM) {
    op = v.immediate;
    if (slot & OT_ONE) op.offset = 1;
    if ((slot & OT_SBYTE) && (op.offset < -128 || op.offset > 127)) op.offset = 5;
    op.type = OT_IMM | size | extra;
    if (op.offset == 1 && op.segment == NO_SEG) op.type |= OT_ONE;
    if (op.offset >= -128 && op.offset <= 127 && op.segment == NO_SEG) op.type |= OT_SBYTE;
    return op;
  }
  const bool wants_memory = (slot & OT_MEM) || ((slot & OT_RM) && !(slot & OT_REG) &&
                                                v.memory_for_rm);
  if (wants_memory) {
    op = (slot & OT_ABSMEM) ? mem_operand(-1, -1, 0, 0x1234) : v.memory;
    op.type = (op.type & ~OT_SIZE_MASK) | size | extra;
    return op;
  }
  const int reg = register_for(slot & ~extra);
  if (!reg) {
    *ok = false;
    return op;
  }
  op.base_reg = reg;
  const operand_type cls = register_class_word[reg];
  op.type = ((cls & OT_FPUREG && !(cls & OT_REG)) ? cls : cls | OT_REG) | (slot & OT_TO);
  return op;
}

static operand relocatable_memory() {
  operand op = mem_operand(35 /* ebx */, -1, 0, 0x40);
  op.segment = 4;
  return op;
}

TEST(TemplateRows, CountedSizeEqualsEmittedSizeForEveryRow) {
  reset_encoder_test(&rows_format);
  encoder_current.cpu_level = TF_LEVEL;
  const variant variants[] = {
      {true, mem_operand(7 /* bx */, 54 /* si */, 1, 5), imm_operand(3)},
      {true, mem_operand(34 /* ebp */, 40 /* esi */, 4, 200), imm_operand(0x12345)},
      {false, mem_operand(-1, 33 /* eax */, 2, -3), imm_operand(-2, 0)},
      {true, relocatable_memory(), imm_operand(0x40, 4)},
  };
  int rows = 0, instances = 0, planned_instances = 0;
  for (int i = 0; i < template_rows_length; i++) {
    const instruction_template& row = template_rows[i];
    if (row.opcode < 0) continue;
    rows++;
    bool reached = false;
    for (const variant& v : variants) {
      instruction ins = blank_instruction(row.opcode);
      ins.operand_count = row.operand_count;
      ins.cond_index = 23;
      bool ok = true;
      for (int k = 0; k < row.operand_count; k++) {
        ins.operands[k] = instance(row.operands[k], v, &ok);
      }
      if (!ok) {
        ADD_FAILURE() << "row " << i << " (" << mnemonic_names[row.opcode]
                      << "): no register fits a slot";
        continue;
      }
      // The instance must be one the row accepts; the template's own
      // unsized-operand rules may refuse some (an unsized slot with
      // implied sizes), which the next variant covers.
      const int match = template_match(&row, &ins);
      if (match != MATCH_FITS && match != MATCH_JUMP_TEST) continue;
      reached = true;
      for (int optimize : {-1, 1}) {
        settings.optimize_level = optimize;
        for (int bits : {16, 32}) {
          rows_format.calls.clear();
          reports.clear();
          int errors = 0;
          const int32_t counted =
              program_count(0, 0x100, bits, &ins, row.code, &errors);
          // A size plan either gives the counted size or declines; it
          // must decline wherever counting fails or reports.
          planned_addresses kept;
          const int32_t planned = planned_size(build_size_plan(row.code, &ins, bits),
                                               &ins, bits, &kept);
          if (planned >= 0) {
            planned_instances++;
            EXPECT_TRUE(counted == planned && errors == 0)
                << "row " << i << " (" << mnemonic_names[row.opcode] << ") bits "
                << bits << ": planned " << planned << ", counted " << counted;
          }
          if (counted < 0 || errors) continue;  // an address this mode cannot form
          generate_program(0, 0x100, bits, &ins, row.code, 0x100 + counted);
          instances++;
          EXPECT_EQ(counted, rows_format.emitted_size())
              << "row " << i << " (" << mnemonic_names[row.opcode] << ") bits " << bits;
          // A format that joins raw data gets the same bytes in fewer
          // calls, never two raw ones in a row.
          const std::vector<uint8_t> separate = rows_format.image();
          const size_t separate_calls = rows_format.calls.size();
          rows_format.calls.clear();
          rows_format.joins = true;
          generate_program(0, 0x100, bits, &ins, row.code, 0x100 + counted);
          rows_format.joins = false;
          EXPECT_EQ(rows_format.image(), separate) << "row " << i << " joined";
          EXPECT_EQ(rows_format.emitted_size(), counted) << "row " << i << " joined";
          EXPECT_LE(rows_format.calls.size(), separate_calls);
          for (size_t c = 1; c < rows_format.calls.size(); c++)
            EXPECT_FALSE(rows_format.calls[c - 1].kind() == OUT_RAWDATA &&
                         rows_format.calls[c].kind() == OUT_RAWDATA)
                << "row " << i << " joined";
          if (planned >= 0) {
            // The addresses the plan encoded, reused, give the same bytes.
            rows_format.calls.clear();
            generate_program(0, 0x100, bits, &ins, row.code, 0x100 + counted, &kept);
            EXPECT_EQ(rows_format.image(), separate) << "row " << i << " reused addresses";
          }
        }
      }
    }
    EXPECT_TRUE(reached) << "row " << i << " (" << mnemonic_names[row.opcode]
                         << "): no instance matches it";
  }
  EXPECT_EQ(rows, TEMPLATE_COUNT);
  EXPECT_GT(instances, rows * 4);
  // Most rows are sized by plan (the others hold codes it leaves to the
  // interpreter).
  EXPECT_GT(planned_instances, instances * 3 / 4);
}
