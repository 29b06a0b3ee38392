// Expression vectors and the evaluator's calling interface.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"
#include "core/evaluator_interface.h"
#include "frontend/token.h"

// A vector is an array of terms in ascending type order ended by type 0.
struct expr_term {
  int32_t type;
  int64_t value;
};

// 1..124: register number (value = scale)
inline constexpr int32_t TERM_UNKNOWN = 125;
inline constexpr int32_t TERM_NUMBER = 126;
inline constexpr int32_t TERM_WRT = 127;
inline constexpr int32_t TERM_SEGBASE = 128;  // + segment number

// Segment numbers with this bit are absolute frame numbers.
inline constexpr int32_t ABS_FRAME_BIT = 0x40000000;

// critical flag: comparisons and logical operators allowed.
inline constexpr int EVAL_RELATIONAL = 0x100;

struct ea_hint {
  int base = 0;
  int kind = 0;  // 0 none, 1 make-base, 2 not-base
};

struct asm_location {
  int32_t segment = 0;
  int32_t offset = 0;
  int known = 0;
};

// Symbol lookup the evaluator calls: 1 and the value if defined, else 0.
using symbol_lookup_fn = int (*)(const char* name, int32_t* segment,
                                 int32_t* offset);
