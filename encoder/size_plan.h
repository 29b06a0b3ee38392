// Size plans: the byte count of a template program worked out once per
// operand shape, so that sizing a line need not interpret the program.
// A plan adds the widths its shape fixes to the few fields that depend on
// operand values (effective addresses, signed-byte immediates, 67h); any
// line a plan cannot vouch for is sized by running the program itself.
#pragma once

#include <cstdint>

#include "encoder/address.h"

struct instruction;

struct size_plan {
  // What a value-dependent field needs; PLAN_* below.
  struct item {
    uint8_t kind;
    uint8_t operand;
  };
  static constexpr int MAX_ITEMS = 4;
  int16_t fixed = 0;      // bytes the shape and the mode decide
  bool usable = false;    // false: run the program
  uint8_t item_count = 0;
  item items[MAX_ITEMS] = {};
};

// The plan of program for lines shaped like ins (operand types and count)
// in mode bits; unusable in BITS 64 and for programs with codes whose
// width or messages depend on more than the plan checks.
size_plan build_size_plan(const uint8_t* program, const instruction* ins,
                          int bits);

// The effective addresses a plan's count worked out, by operand, so that
// generating the line need not encode them again.  The ModRM reg field is
// 0 in them: the generator puts its own in.
struct planned_addresses {
  uint8_t known = 0;  // bit n: ea[n] is operand n's address
  ea_encoding ea[3];
};

// The program's byte count for ins, or -1 when the program must be run
// (something could be reported while counting, or the plan is unusable).
// keep, when given, receives the addresses encoded on the way.
int32_t planned_size(const size_plan& plan, const instruction* ins, int bits,
                     planned_addresses* keep = nullptr);
