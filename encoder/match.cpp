// Matching parsed operands against template slots, and the short-jump rule.

#include "encoder/match.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "encoder/program.h"
#include "encoder/size_plan.h"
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

// The short-jump test; plan, when usable, sizes the short form.
static int short_jump_test(int32_t segment, int32_t offset, int bits,
                           const instruction* ins, const uint8_t* program,
                           const size_plan* plan) {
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
  int32_t size = plan ? planned_size(*plan, ins, bits) : -1;
  if (size < 0) size = program_size(segment, offset, bits, ins, program);
  if (size < 0) return 0;
  // Offsets wrap like the generator's displacement arithmetic.
  const uint32_t end = static_cast<uint32_t>(offset) +
                       static_cast<uint32_t>(prefix_bytes_count(ins, bits)) +
                       static_cast<uint32_t>(size);
  const int32_t distance =
      static_cast<int32_t>(static_cast<uint32_t>(target->offset) - end);
  return distance >= -128 && distance <= 127;
}

int short_jump_fits(int32_t segment, int32_t offset, int bits,
                    const instruction* ins, const uint8_t* program) {
  return short_jump_test(segment, offset, bits, ins, program, nullptr);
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
// and the processor level, so the walk is remembered per operand shape up
// to its second candidate: the first row that fits or needs the short-jump
// test and, after a short-jump row, the next such row (the near form).
// Lines repeat a few shapes, and a mnemonic's list can be long.  The memo
// only grows: the shapes a program can have are few, the more so as a
// shape keeps only the operand bits its list can see.
namespace {

// The list (by its first row), the mnemonic, the modes, the operand types
// and the processor level, packed; KEY_USED marks a slot in use.
struct choice_key {
  uint64_t w[3];
  bool operator==(const choice_key& o) const {
    return ((w[0] ^ o.w[0]) | (w[1] ^ o.w[1]) | (w[2] ^ o.w[2])) == 0;
  }
};
constexpr uint64_t KEY_USED = uint64_t{1} << 63;

// One cache line: the key and what the walk found.
struct alignas(64) choice_memo {
  choice_key key;    // w[0] 0: empty slot
  int16_t row[2];    // candidate row indices, -1: none
  int8_t result[2];  // MATCH_FITS or MATCH_JUMP_TEST
  int8_t best[2];    // highest result of the rows before each candidate
  size_plan plan[2];  // the candidates' size plans for this shape
};
static_assert(sizeof(choice_memo) == 64, "a memo fills one cache line");

// Open addressing, at most a quarter full (half once it is large), so that
// a lookup mostly reads one line; growing rehashes.
constexpr size_t CHOICE_MEMO_LIMIT = 1 << 15;
constexpr size_t CHOICE_SPARSE_SLOTS = 1 << 14;  // quarter full up to here

struct choice_table {
  std::vector<choice_memo> slots;
  size_t used = 0;
};
choice_table choices;

uint64_t key_hash(const choice_key& k) {
  uint64_t h = (k.w[0] ^ k.w[1] * 0x9E3779B97F4A7C15u) * 0xC2B2AE3D27D4EB4Fu;
  h ^= k.w[2] * 0x165667B19E3779F9u;
  h *= 0x9E3779B97F4A7C15u;
  return h ^ (h >> 32);
}

// The slot that holds k, or the empty one where it belongs.
choice_memo* find_slot(std::vector<choice_memo>& slots, const choice_key& k) {
  const size_t mask = slots.size() - 1;
  for (size_t i = key_hash(k) & mask;; i = (i + 1) & mask) {
    choice_memo& m = slots[i];
    if (m.key.w[0] == 0 || m.key == k) return &m;
  }
}

choice_memo* add_memo(const choice_key& k) {
  const size_t fill = choices.slots.size() < CHOICE_SPARSE_SLOTS ? 4 : 2;
  if ((choices.used + 1) * fill > choices.slots.size()) {
    std::vector<choice_memo> grown(choices.slots.empty() ? 256 : choices.slots.size() * 2);
    for (const choice_memo& m : choices.slots)
      if (m.key.w[0] != 0) *find_slot(grown, m.key) = m;
    choices.slots.swap(grown);
  }
  choice_memo* m = find_slot(choices.slots, k);
  choices.used++;
  m->key = k;
  return m;
}

// The bits of a parsed operand type that can change what a list's rows
// make of it: the slots' own bits, the size byte and the bits the matcher
// reads of every operand.  A shape keeps only these, so that registers or
// immediates that differ in marks no row asks for share one memo.
// A list's masks, by its first row; the size byte is never masked, so an
// entry of zeros has not been worked out yet.
struct list_mask {
  operand_type slot[MAX_OPERANDS];
};

struct mask_table {
  std::vector<list_mask> plain, long_mode;  // by the list's first row
};
mask_table masks;

[[gnu::noinline]] void fill_mask(const instruction_template* list, list_mask& m) {
  for (operand_type& bits : m.slot)
    bits = OT_SIZE_MASK | OT_TO | OT_COLON | OT_REG | OT_GPR64;
  for (const instruction_template* tpl = list; tpl->opcode != -1; tpl++)
    for (int i = 0; i < MAX_OPERANDS; i++) m.slot[i] |= tpl->operands[i];
}

// The masks of the list whose first row is number first of a table of
// length rows.
inline const operand_type* shape_mask(const instruction_template* list,
                                      ptrdiff_t first, int length,
                                      std::vector<list_mask>& table) {
  if (table.empty()) table.resize(static_cast<size_t>(length));
  list_mask& m = table[static_cast<size_t>(first)];
  if (m.slot[0] == 0) fill_mask(list, m);
  return m.slot;
}

// The first row from index from on that fits or needs the short-jump test,
// with the highest result before it.
void find_candidate(const instruction_template* list, int from,
                    const instruction* ins, int bits, choice_memo& m, int k) {
  m.row[k] = -1;
  m.result[k] = MATCH_NONE;
  m.best[k] = MATCH_NONE;
  int best = MATCH_NONE;
  for (const instruction_template* tpl = list + from; tpl->opcode != -1; tpl++) {
    const int result = template_match(tpl, ins);
    if (result == MATCH_FITS || result == MATCH_JUMP_TEST) {
      m.row[k] = static_cast<int16_t>(tpl - list);
      m.result[k] = static_cast<int8_t>(result);
      m.plan[k] = build_size_plan(tpl->code, ins, bits);
      break;
    }
    if (result > best) best = result;
  }
  m.best[k] = static_cast<int8_t>(best);
}

}  // namespace

const instruction_template* choose_template_planned(
    const instruction_template* list, int32_t segment, int32_t offset,
    int bits, const instruction* ins, int* best_out,
    const size_plan** plan_out) {
  if (plan_out) *plan_out = nullptr;
  // Only the built-in rows are constant; other lists are walked as given.
  const int count = ins->operand_count;
  const uintptr_t at = reinterpret_cast<uintptr_t>(list);
  const bool plain =
      at >= reinterpret_cast<uintptr_t>(template_rows) &&
      at < reinterpret_cast<uintptr_t>(template_rows + template_rows_length);
  const bool built_in =
      plain || (at >= reinterpret_cast<uintptr_t>(long_template_rows) &&
                at < reinterpret_cast<uintptr_t>(long_template_rows +
                                                 long_template_rows_length));
  const ptrdiff_t first = plain ? list - template_rows : list - long_template_rows;
  if (!built_in || count < 0 || count > MAX_OPERANDS || first > 0xFFFF ||
      ins->mnemonic < 0 || ins->mnemonic > 0xFFFF)
    return walk_templates(list, MATCH_NONE, segment, offset, bits, ins, best_out);
  const operand_type* mask =
      plain ? shape_mask(list, first, template_rows_length, masks.plain)
            : shape_mask(list, first, long_template_rows_length, masks.long_mode);

  choice_key key;
  key.w[0] = KEY_USED | static_cast<uint64_t>(ins->mnemonic) << 32 |
             static_cast<uint64_t>(bits & 0xFF) << 24 |
             static_cast<uint64_t>(encoder_current.bits == 64) << 20 |
             static_cast<uint64_t>(count) << 18 |
             static_cast<uint64_t>(!plain) << 16 | static_cast<uint64_t>(first);
  const operand_type t0 = count > 0 ? ins->operands[0].type & mask[0] : 0;
  const operand_type t1 = count > 1 ? ins->operands[1].type & mask[1] : 0;
  const operand_type t2 = count > 2 ? ins->operands[2].type & mask[2] : 0;
  key.w[1] = static_cast<uint64_t>(t0) << 32 | t1;
  key.w[2] = static_cast<uint64_t>(encoder_current.cpu_level) << 32 | t2;

  choice_memo* memo = nullptr;
  if (!choices.slots.empty()) {
    memo = find_slot(choices.slots, key);
    if (memo->key.w[0] == 0) memo = nullptr;
  }
  if (!memo) {
    // A program with more shapes than any real one is matched row by row
    // beyond the limit, so the memo stays within a few megabytes.
    if (choices.used >= CHOICE_MEMO_LIMIT)
      return walk_templates(list, MATCH_NONE, segment, offset, bits, ins, best_out);
    memo = add_memo(key);
    find_candidate(list, 0, ins, bits, *memo, 0);
    memo->row[1] = -1;
    memo->best[1] = MATCH_NONE;
    if (memo->result[0] == MATCH_JUMP_TEST)
      find_candidate(list, memo->row[0] + 1, ins, bits, *memo, 1);
  }

  // Most shapes: the first candidate simply fits.
  if (memo->result[0] == MATCH_FITS) {
    if (best_out) *best_out = MATCH_FITS;
    if (plan_out) *plan_out = &memo->plan[0];
    return list + memo->row[0];
  }
  int best = MATCH_NONE;
  for (int k = 0; k < 2; k++) {
    if (memo->best[k] > best) best = memo->best[k];
    if (memo->row[k] < 0) {
      if (best_out) *best_out = best;
      return nullptr;
    }
    const instruction_template* tpl = list + memo->row[k];
    int result = memo->result[k];
    if (result == MATCH_JUMP_TEST)
      result += short_jump_test(segment, offset, bits, ins, tpl->code,
                                &memo->plan[k]);
    if (result == MATCH_FITS) {
      if (best_out) *best_out = result;
      if (plan_out) *plan_out = &memo->plan[k];
      return tpl;
    }
    if (result > best) best = result;
    // Only a short-jump row that failed its test has a second candidate.
    if (k == 1) return walk_templates(tpl + 1, best, segment, offset, bits, ins, best_out);
  }
  return nullptr;  // not reached
}

const instruction_template* choose_template(const instruction_template* list,
                                            int32_t segment, int32_t offset,
                                            int bits, const instruction* ins,
                                            int* best_out) {
  return choose_template_planned(list, segment, offset, bits, ins, best_out,
                                 nullptr);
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
