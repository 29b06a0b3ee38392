// The evaluator's calling interface, named here so that the layers below
// the front end (line sources, output formats) can be handed an evaluator
// without knowing the expression types behind the pointers.
#pragma once

#include "core/diagnostics.h"

struct token;
struct expr_term;
struct ea_hint;

// Token supplier: fills the token, returns its kind.
using scan_fn = int (*)(void* scan_state, token* tok);

// The evaluator itself, handed to formats, the preprocessor and directives.
using evaluator_fn = expr_term* (*)(scan_fn scan, void* scan_state, token* tok,
                                    int* forward_ref_out, int critical,
                                    report_fn report, ea_hint* hints);
