// Matching parsed operands against template slots, and the short-jump rule.

#include "encoder/match.h"

#include "driver/settings.h"
#include "encoder/program.h"
#include "encoder/templates.h"
#include "frontend/parser.h"

int template_match(const instruction_template* tpl, const instruction* ins) {
  if (tpl->opcode != ins->mnemonic ||
      tpl->operand_count != ins->operand_count) {
    return MATCH_NONE;
  }
  const int count = ins->operand_count;
  if (count < 0 || count > MAX_OPERANDS) return MATCH_NONE;

  for (int i = 0; i < count; i++) {
    const operand_type given = ins->operands[i].type;
    if (given & ~tpl->operands[i] & (OT_TO | OT_COLON)) return MATCH_NONE;
  }

  for (int i = 0; i < count; i++) {
    const operand_type slot = tpl->operands[i];
    const operand_type given = ins->operands[i].type;
    const operand_type missing = slot & ~given;
    const operand_type slot_size = slot & OT_SIZE_MASK;
    const operand_type given_size = given & OT_SIZE_MASK;
    if (missing || (slot_size && slot_size != given_size)) {
      if ((missing & ~OT_SIZE_MASK) || given_size) return MATCH_NONE;
      return MATCH_NEEDS_SIZE;
    }
  }

  const template_flags flags = tpl->flags;
  operand_type size = 0;
  if (flags & TF_SIZE8) {
    size = OT_SIZE8;
  } else if (flags & TF_SIZE16) {
    size = OT_SIZE16;
  } else if (flags & TF_SIZE32) {
    size = OT_SIZE32;
  }
  operand_type implied[MAX_OPERANDS];
  if (flags & TF_SIZE_OPERAND) {
    for (operand_type& s : implied) s = 0;
    implied[((flags & TF_SIZE_OPERAND) >> 5) - 1] = size;
  } else {
    for (operand_type& s : implied) s = size;
  }
  if (flags & (TF_SAME_SIZE | TF_SAME_SIZE2)) {
    const int range = (flags & TF_SAME_SIZE2) ? 2 : MAX_OPERANDS;
    for (int i = 0; i < range; i++) {
      if (const operand_type s = tpl->operands[i] & OT_SIZE_MASK) {
        for (int j = 0; j < range; j++) implied[j] = s;
        break;
      }
    }
  }
  for (int i = 0; i < count; i++) {
    if (tpl->operands[i] & OT_SIZE_MASK) continue;
    if (ins->operands[i].type & OT_SIZE_MASK & ~implied[i]) {
      return MATCH_SIZE_MISMATCH;
    }
  }

  if ((flags & TF_LEVEL) > encoder_current.cpu_level) return MATCH_NEEDS_LEVEL;
  return tpl->code[0] >= BC_SHORT_JCC ? MATCH_JUMP_TEST : MATCH_FITS;
}

int short_jump_fits(int32_t segment, int32_t offset, int bits,
                    const instruction* ins, const uint8_t* program) {
  if (program[0] != BC_SHORT_JCC && program[0] != BC_SHORT_JMP) return 0;
  const operand* target = &ins->operands[0];
  if (target->operand_flags & OPF_FORWARD) {
    // A forward target's distance is not known yet.  Without optimisation
    // passes the decision must not change between the two passes, so a
    // conditional jump is assumed short (the 8086 has no near Jcc) and a
    // JMP near; with them every jump starts short and grows as needed.
    if (program[0] == BC_SHORT_JCC &&
        (settings.optimize_level < 0 || (target->type & OT_STRICT))) {
      return 1;
    }
    return pass_stage == 0;
  }
  if (target->segment != segment) return 0;
  const int32_t size = program_size(segment, offset, bits, ins, program);
  if (size < 0) return 0;
  // Offsets wrap like the generator's displacement arithmetic.
  const uint32_t end = static_cast<uint32_t>(offset) +
                       static_cast<uint32_t>(prefix_bytes_count(ins, bits)) +
                       static_cast<uint32_t>(size);
  const int32_t distance =
      static_cast<int32_t>(static_cast<uint32_t>(target->offset) - end);
  return distance >= -128 && distance <= 127;
}

const instruction_template* choose_template(const instruction_template* list,
                                            int32_t segment, int32_t offset,
                                            int bits, const instruction* ins,
                                            int* best_out) {
  int best = MATCH_NONE;
  for (const instruction_template* tpl = list; tpl->opcode != -1; tpl++) {
    int result = template_match(tpl, ins);
    if (result == MATCH_JUMP_TEST) {
      result += short_jump_fits(segment, offset, bits, ins, tpl->code);
    }
    if (result == MATCH_FITS) {
      if (best_out) *best_out = result;
      return tpl;
    }
    if (result > best) best = result;
  }
  if (best_out) *best_out = best;
  return nullptr;
}

const char* match_failure_message(int best) {
  switch (best) {
    case MATCH_NEEDS_SIZE: return "operation size not specified";
    case MATCH_SIZE_MISMATCH: return "mismatch in operand sizes";
    case MATCH_NEEDS_LEVEL: return "no instruction for this cpu level";
    default: return "invalid combination of opcode and operands";
  }
}
