// Matching parsed operands against template slots, and the short-jump rule.

#include "encoder/match.h"

#include <cstdint>
#include <cstring>

#include "core/settings.h"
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
    operand_type slot = tpl->operands[i];
    const operand_type given = ins->operands[i].type;
    if (given & OT_REG) {
      // 64-bit general and MMX registers differ only in this mark.
      if ((slot & OT_RM) && (slot & OT_SIZE_MASK) == OT_SIZE64 &&
          ((slot ^ given) & OT_GPR64))
        return MATCH_NONE;
    } else {
      slot &= ~OT_GPR64;  // rm64 takes qword memory
    }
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
  } else if (flags & TF_SIZE64) {
    size = OT_SIZE64;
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
  if ((flags & TF_NOLONG) && encoder_current.bits == 64) return MATCH_NOT_LONG;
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

// The rows of list from start on, as the plain walk sees them.
static const instruction_template* walk_templates(
    const instruction_template* tpl, int best, int32_t segment, int32_t offset,
    int bits, const instruction* ins, int* best_out) {
  for (; tpl->opcode != -1; tpl++) {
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

// template_match depends only on the row, the mnemonic, the operand types
// and the processor level, so the walk up to the first row that fits (or
// needs the short-jump test) is remembered per operand shape.  Lines repeat
// a few shapes, and a mnemonic's list can be long.
struct choice_key {
  const instruction_template* list;
  int32_t mnemonic;
  int32_t count;
  uint32_t cpu_level;
  operand_type types[MAX_OPERANDS];  // 0 beyond count
};
static_assert(sizeof(choice_key) == 32, "keys are compared and hashed as four words");

struct choice_memo {
  choice_key key;        // key.list null: empty slot
  int32_t first;         // row index of the first FITS or JUMP_TEST, or -1
  int32_t first_result;  // MATCH_FITS or MATCH_JUMP_TEST
  int32_t best;          // highest result of the rows before first
};

static constexpr int CHOICE_MEMO_BITS = 10;
static choice_memo choice_memos[1 << CHOICE_MEMO_BITS];

const instruction_template* choose_template(const instruction_template* list,
                                            int32_t segment, int32_t offset,
                                            int bits, const instruction* ins,
                                            int* best_out) {
  // Only the built-in rows are constant; other lists are walked as given.
  const int count = ins->operand_count;
  const uintptr_t at = reinterpret_cast<uintptr_t>(list);
  const bool built_in =
      (at >= reinterpret_cast<uintptr_t>(template_rows) &&
       at < reinterpret_cast<uintptr_t>(template_rows + template_rows_length)) ||
      (at >= reinterpret_cast<uintptr_t>(long_template_rows) &&
       at < reinterpret_cast<uintptr_t>(long_template_rows +
                                        long_template_rows_length));
  if (!built_in || count < 0 || count > MAX_OPERANDS)
    return walk_templates(list, MATCH_NONE, segment, offset, bits, ins, best_out);

  choice_key key;
  memset(&key, 0, sizeof key);
  key.list = list;
  key.mnemonic = ins->mnemonic;
  key.count = count;
  // The level word's low bits are free: BITS 64 changes what matches.
  key.cpu_level = encoder_current.cpu_level | (encoder_current.bits == 64);
  for (int i = 0; i < count; i++) key.types[i] = ins->operands[i].type;
  uint64_t words[4];
  memcpy(words, &key, sizeof words);
  uint64_t h = 0;
  for (uint64_t w : words) h = (h ^ w) * 0x9E3779B97F4A7C15u;
  choice_memo& memo = choice_memos[h >> (64 - CHOICE_MEMO_BITS)];

  if (memcmp(&memo.key, &key, sizeof key) != 0) {
    memo.key = key;
    memo.first = -1;
    memo.first_result = MATCH_NONE;
    int best = MATCH_NONE;
    for (const instruction_template* tpl = list; tpl->opcode != -1; tpl++) {
      const int result = template_match(tpl, ins);
      if (result == MATCH_FITS || result == MATCH_JUMP_TEST) {
        memo.first = static_cast<int32_t>(tpl - list);
        memo.first_result = result;
        break;
      }
      if (result > best) best = result;
    }
    memo.best = best;
  }

  const int earlier_best = memo.best;
  if (memo.first < 0) {
    if (best_out) *best_out = earlier_best;
    return nullptr;
  }
  const instruction_template* tpl = list + memo.first;
  int result = memo.first_result;
  if (result == MATCH_JUMP_TEST)
    result += short_jump_fits(segment, offset, bits, ins, tpl->code);
  if (result == MATCH_FITS) {
    if (best_out) *best_out = result;
    return tpl;
  }
  const int best = result > earlier_best ? result : earlier_best;
  return walk_templates(tpl + 1, best, segment, offset, bits, ins, best_out);
}

const char* match_failure_message(int best) {
  switch (best) {
    case MATCH_NEEDS_SIZE: return "operation size not specified";
    case MATCH_SIZE_MISMATCH: return "mismatch in operand sizes";
    case MATCH_NEEDS_LEVEL: return "no instruction for this cpu level";
    case MATCH_NOT_LONG: return "instruction not supported in 64-bit mode";
    default: return "invalid combination of opcode and operands";
  }
}
