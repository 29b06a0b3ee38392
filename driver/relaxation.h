// Jump relaxation for the optimising passes.  The second pass over the
// source records, in memory, the lines whose size follows label positions
// (jumps that may take their short form) and the labels, with the lines in
// between summarised by their fixed sizes.  The relaxation then settles the
// jumps over these records alone: every jump starts short and only grows,
// and each round measures against the positions of that round, so it ends.
// When some line's size depends on positions in a way the records do not
// capture (a TIMES count, an immediate or displacement computed from
// labels, a condition in the preprocessor, ...), the recording gives up and
// the pass loop goes on repeating passes over the source.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"
#include "frontend/parser.h"

// Start of an optimisation pass: observe references to labels (marking
// EQU names whose value follows them) and, when record is set, record the
// lines of this pass.
void relax_pass_begin(bool record);

// A line was fetched from the line source; ins is the record the parser
// will fill.  References seen since the last line came from the
// preprocessor.
void relax_line_fetched(const instruction* ins);

// An ordinary line (text, as parsed) was parsed and sized: in the current
// segment (NO_SEG in absolute space), from start, size bytes (-1: none),
// with the pass's bits and processor level.
void relax_record_line(instruction* ins, const char* text, int32_t segment,
                       int32_t start, int32_t size, int bits,
                       int32_t cpu_level);

// An EQU line was handled (after its definition).
void relax_record_equ(const instruction* ins);

// A directive line was handled.
void relax_record_directive();

// The label definer of the recording pass: defines with symbol_update and
// records the label's place.
void relax_define_label(const char* name, int32_t segment, int32_t offset,
                        const char* special, int is_label, int is_external,
                        out_format* ofmt, report_fn report);

// Relaxes the recorded pass and moves the labels to the settled positions.
// passes_left: how many more passes the loop allows; moved: whether the
// recorded pass moved labels.
inline constexpr int RELAX_FAILED = 0;      // not recorded: repeat passes
inline constexpr int RELAX_SETTLED = 1;     // labels are where they stay
inline constexpr int RELAX_SETTLE_EQU = 2;  // one more pass for EQU values
int relax_pass_end(int passes_left, bool moved);

// Drops everything recorded and stops observing.
void relax_reset();
