// Size plans.  Every width here is the one run_program gives the same code;
// a field whose counting could report anything is left to run_program.

#include "encoder/size_plan.h"

#include "encoder/address.h"
#include "encoder/program.h"
#include "encoder/templates.h"
#include "frontend/keywords.h"
#include "frontend/parser.h"

namespace {

// Works out the byte count of a template program without interpreting it for each line.
// build_size_plan walks the codes once, adding up the widths that the mode and the operand types
// settle and queuing an item for what depends on a line's values; planned_size then replays those
// items on an actual instruction. Both give up rather than guess: a code outside the handled
// ranges leaves the plan unusable, and an item that fails its check makes the count -1, so that
// the program itself is run.
enum plan_kind : uint8_t {
  PLAN_ADDRESS,      // ModRM, SIB and displacement
  PLAN_REGISTER,     // a register number is taken: it must be a named one
  PLAN_CONDITION,    // the condition index must be in range
  PLAN_SBYTE16,      // word or signed byte
  PLAN_SBYTE32,      // dword or signed byte
  PLAN_ADDR_PREFIX,  // 67h when the operand's address size differs
  PLAN_ADDR_WIDTH,   // address-sized immediate
};

struct plan_builder {
  size_plan plan;
  bool ok = true;

  void add(plan_kind kind, int operand) {
    // A fifth item does not fit: ok goes false, which stops the walk and leaves the plan unusable
    // instead of one that counts too little.
    if (plan.item_count == size_plan::MAX_ITEMS) {
      ok = false;
      return;
    }
    plan.items[plan.item_count++] = {kind, static_cast<uint8_t>(operand)};
  }
};

}  // namespace

size_plan build_size_plan(const uint8_t* program, const instruction* ins,
                          int bits) {
  plan_builder b;
  if (bits == 64) return b.plan;  // REX depends on every register
  int fixed = 0;
  for (const uint8_t* p = program; b.ok && *p; ) {
    const uint8_t code = *p;
    const int args = bc_argument_bytes(code);
    if (args < 0) return b.plan;
    if (code >= 01 && code <= 03) {
      fixed += code;
    } else if (code >= 010 && code <= 012) {
      fixed += 1;
      b.add(PLAN_REGISTER, code - 010);
    } else if ((code >= 014 && code <= 017) || (code >= 020 && code <= 022) ||
               (code >= 024 && code <= 026) || (code >= 050 && code <= 052) ||
               (code >= 0133 && code <= 0135) || (code >= 0143 && code <= 0145) ||
               code == 0333 || code == 0373) {
      fixed += 1;
    } else if ((code >= 030 && code <= 032) || code == 037 ||
               (code >= 060 && code <= 062)) {
      fixed += 2;
    } else if ((code >= 040 && code <= 042) || (code >= 070 && code <= 072)) {
      fixed += 4;
    } else if (code >= 054 && code <= 056) {
      fixed += 8;
    } else if ((code >= 034 && code <= 036) || (code >= 064 && code <= 066)) {
      // The low digit of these codes is 4 to 6, so 035 gives 5 - 4 = operand 1. The width follows
      // from the operand's type and the mode, both part of the plan's key.
      fixed += word_or_dword_width(&ins->operands[(code & 7) - 4], bits);
    } else if (code >= 044 && code <= 046) {
      b.add(PLAN_ADDR_WIDTH, code - 044);
    } else if (code >= 0100 && code <= 0127) {
      // Two operands in one code: in 0112 the middle digit makes operand 1 the address and the low
      // digit operand 2 the register. The low digit can reach 7, hence the check before it serves
      // as an operand index.
      if ((code & 7) >= MAX_OPERANDS) return b.plan;
      b.add(PLAN_REGISTER, code & 7);
      b.add(PLAN_ADDRESS, (code >> 3) & 7);
    } else if (code >= 0200 && code <= 0227) {
      b.add(PLAN_ADDRESS, (code >> 3) & 7);
    } else if (code >= 0130 && code <= 0132) {
      b.add(PLAN_SBYTE16, code - 0130);
    } else if (code >= 0140 && code <= 0142) {
      b.add(PLAN_SBYTE32, code - 0140);
    } else if (code >= 0300 && code <= 0302) {
      b.add(PLAN_ADDR_PREFIX, code - 0300);
    } else if (code == 0310 || code == 0311) {
      // BITS 64 has already returned, so 0310 costs a byte in 32-bit mode and 0311 in 16-bit mode.
      fixed += (code == 0310 ? bits == 32 : bits != 32) ? 1 : 0;
    } else if (code == 0320 || code == 0321) {
      fixed += (code == 0320 ? bits != 16 : bits == 16) ? 1 : 0;
    } else if (code == 0330) {
      fixed += 1;
      b.add(PLAN_CONDITION, 0);
    } else if (code == 0312 || code == 0322 || code == 0324 || code == 0331 ||
               code == 0332 || (code >= 0370 && code <= 0372)) {
      // markers: no bytes
    } else {
      // Segment-register bytes, reservations, 64-bit forms: run them.
      return b.plan;
    }
    p += 1 + args;
  }
  if (!b.ok) return b.plan;
  b.plan.fixed = static_cast<int16_t>(fixed);
  b.plan.usable = true;
  return b.plan;
}

int32_t planned_size(const size_plan& plan, const instruction* ins, int bits,
                     planned_addresses* keep) {
  if (!plan.usable) return -1;
  int32_t size = plan.fixed;
  for (int n = 0; n < plan.item_count; n++) {
    const size_plan::item it = plan.items[n];
    const operand* op = &ins->operands[it.operand];
    switch (it.kind) {
      case PLAN_ADDRESS: {
        ea_encoding ea;
        // An address that cannot be encoded ends the count without a message here; running the
        // program is what reports it.
        if (!encode_address(op, &ea, bits, 0, ins->has_forward_ref)) return -1;
        size += ea.size;
        if (keep) {
          keep->ea[it.operand] = ea;
          // known is added to and not reset, so keep must arrive with known at 0. Operand 2 adds
          // the value 4. After a -1 from a later item, keep may already hold entries.
          keep->known |= static_cast<uint8_t>(1u << it.operand);
        }
        break;
      }
      case PLAN_REGISTER:
        // Adds no bytes: the register's own byte is already in fixed, or its number sits inside
        // the ModRM byte.
        if (!register_name(op->base_reg)) return -1;
        break;
      case PLAN_CONDITION:
        if (ins->cond_index < 0 || ins->cond_index >= CONDITION_COUNT) return -1;
        break;
      case PLAN_SBYTE16:
        size += fits_signed_byte(ins, it.operand, 16) ? 1 : 2;
        break;
      case PLAN_SBYTE32:
        size += fits_signed_byte(ins, it.operand, 32) ? 1 : 4;
        break;
      case PLAN_ADDR_PREFIX:
        size += needs_address_prefix(op, bits) ? 1 : 0;
        break;
      case PLAN_ADDR_WIDTH:
        size += address_field_width(op, bits);
        break;
      default:
        return -1;
    }
  }
  return size;
}
