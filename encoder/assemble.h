// The encoder's entry points for the pass loop: instruction_size in every
// pass but the final one, assemble in the final pass.  Both choose the
// template, count prefixes and programs and decide jump forms alike.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"

struct instruction;
struct out_format;
struct listing_interface;

// cpu_level is the level word (level << 24, as in a template's flags).
// Returns the bytes the line occupies (prefixes and TIMES copies included),
// or -1 when no template fits or the size cannot be counted; no matching
// failure is reported here.
int32_t instruction_size(int32_t segment, int32_t offset, int bits,
                         uint32_t cpu_level, const instruction* ins,
                         report_fn report);

// Produces the line through ofmt (listing first, then the debug format's
// line tracking, then the output format).  Returns the bytes produced, or 0
// after a matching failure or an unusable INCBIN file.
int32_t assemble(int32_t segment, int32_t offset, int bits, uint32_t cpu_level,
                 const instruction* ins, out_format* ofmt, report_fn report,
                 listing_interface* listing);
