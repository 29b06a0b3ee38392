// The pass loop and the bracketed assembler directives.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"
#include "core/line_source.h"
#include "frontend/expr.h"

struct out_format;

// What main hands to the pass loop for one assembly run.
struct pass_inputs {
  line_source* source;    // the preprocessor or the plain source
  out_format* ofmt;       // the selected output format, already initialised
  report_fn report;       // the diagnostic function in force (gnu or vc)
  const char* list_name;  // listing file name; null or empty: no listing
};

// Runs every pass over the input file.  Returns early, with errors_seen set,
// when a non-final pass reported an error: the caller then deletes the
// output (and listing) and exits with status 1, as after a failed final pass.
void run_assembly_passes(const char* input_name, const pass_inputs& in);

// For the tests: the optimisation passes repeat over the source until the
// labels settle, without the jump relaxation, as the reference to compare
// the relaxation with.
void pass_loop_use_reference(bool on);

// The current assembly position; main hands it to the parser and the
// evaluator as their location record.
extern asm_location assembly_location;

// Directive codes of directive_keyword.
inline constexpr int DIRECTIVE_NONE = 0;
inline constexpr int DIRECTIVE_UNKNOWN = -1;
inline constexpr int DIRECTIVE_SEGMENT = 1;
inline constexpr int DIRECTIVE_EXTERN = 2;
inline constexpr int DIRECTIVE_BITS = 3;
inline constexpr int DIRECTIVE_GLOBAL = 4;
inline constexpr int DIRECTIVE_COMMON = 5;
inline constexpr int DIRECTIVE_ABSOLUTE = 6;
inline constexpr int DIRECTIVE_DEBUG = 7;
inline constexpr int DIRECTIVE_WARNING = 8;
inline constexpr int DIRECTIVE_CPU = 9;
inline constexpr int DIRECTIVE_LIST = 10;
inline constexpr int DIRECTIVE_DEFAULT = 11;

// Recognises "[keyword value]" (white space, then nothing or a ';' comment
// after the ']').  Returns DIRECTIVE_NONE for any other line; otherwise cuts
// the line in place so that the keyword ends with a zero byte, points
// *value_out at the argument and returns the keyword's code (or
// DIRECTIVE_UNKNOWN).  *keyword_out, when given, receives the keyword.
int directive_keyword(char* line, char** value_out, char** keyword_out = nullptr);

// The processor level named by a CPU directive's value (0..9, 15), or -1.
int cpu_level_by_name(const char* value);
