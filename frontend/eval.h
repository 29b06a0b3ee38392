// The expression evaluator and the expression-vector helpers.
#pragma once

#include <cstdint>

#include "frontend/expr.h"

struct out_format;

// Absolute space (ABSOLUTE directive): set by the pass loop; while
// in_absolute is set, `$' and `$$' use these instead of the location record.
extern int in_absolute;
extern int32_t absolute_segment;
extern int32_t absolute_offset;

// Forward-reference flags set by the evaluator.
inline constexpr int EVAL_FLAG_FORWARD = 1;   // a name was not yet defined
inline constexpr int EVAL_FLAG_EXTERNAL = 2;  // a name declared external

// Collaborators: the output format (for fmt_base_segment), the symbol lookup
// and the current location.  Any may be null: no format means SEG yields an
// unknown base, no lookup means every name is undefined, no location means
// symbols, `$' and `$$' are unavailable (as in preprocess-only mode).
void eval_set_context(out_format* ofmt, symbol_lookup_fn lookup,
                      asm_location* location);

// Evaluates the expression starting at tok (read with scan first when
// tok->type is TK_NONE).  Returns a vector that lives until the next call,
// or null after reporting an error.  On return tok holds the token after
// the expression.  Matches evaluator_fn.
expr_term* expr_evaluate(scan_fn scan, void* scan_state, token* tok,
                         int* forward_ref_out, int critical, report_fn report,
                         ea_hint* hints);

// Told of every reference to `$' and to a name (found or not) while set;
// flags is the evaluation's flag word pointer, which tells the caller's
// operands apart.  The optimising pass loop learns from it which lines
// depend on label positions.  Null: no observer.
inline constexpr int EVAL_REF_HERE = 1;
inline constexpr int EVAL_REF_NAME = 2;
using eval_reference_fn = void (*)(int kind, const char* name, int found,
                                   const int* flags);
void eval_set_reference_observer(eval_reference_fn observer);

// The width values are computed in: 64 in 64-bit code, else 32 (results
// wrap to 32 bits and stay sign-extended).  Numbers are read to this width.
void eval_set_value_bits(int bits);
int eval_value_bits();

// Frees the temporary vectors (program end).
void eval_release();

// How the evaluator tells external names apart: symbol_is_external unless
// replaced (null: no name is external).
using symbol_external_fn = int (*)(const char* name);
void eval_set_external_test(symbol_external_fn is_external);

// Vector tests and readers; zero-valued terms are skipped where it matters.
int vec_is_scalar(const expr_term* v);
int vec_is_number(const expr_term* v);
int vec_is_relocatable(const expr_term* v);
int vec_has_unknown(const expr_term* v);
int vec_is_unknown(const expr_term* v);
int64_t vec_number(const expr_term* v);
int32_t vec_segment(const expr_term* v);
int32_t vec_wrt(const expr_term* v);
