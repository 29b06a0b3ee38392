// Data pseudo-instructions (DB..DT) and INCBIN: the encoder entry points
// hand these lines here instead of matching templates.
#pragma once

#include <cstdint>

struct instruction;

// A line never grows beyond what a 32-bit signed offset can advance by.
inline constexpr int64_t LINE_SIZE_MAX = 0x7FFFFFFF;
// TIMES copies are produced one by one and every format keeps its output in
// memory: beyond this a repeated line costs minutes and gigabytes, which no
// real program needs (one RESB or INCBIN may still be larger).
inline constexpr int64_t TIMES_OUTPUT_MAX = 256 * 1024 * 1024;

// Bytes one copy of a DB..DT line occupies.
int64_t data_copy_size(const instruction* ins);

// Produces times copies of a DB..DT line from segment:offset.
void assemble_data(int32_t segment, int32_t offset, const instruction* ins,
                   int times);

// INCBIN: the usable length of the file (one copy), or -1 after a reported
// problem.  final_pass adds the messages that only the final pass gives.
int64_t incbin_size(const instruction* ins, bool final_pass);

// Produces times copies of the file's bytes; returns the bytes counted, or
// -1 after a problem with the file was reported.
int64_t assemble_incbin(int32_t segment, int32_t offset,
                        const instruction* ins, int times);

// Reports a line whose total would exceed LINE_SIZE_MAX, or whose TIMES
// copies would exceed TIMES_OUTPUT_MAX; true if it fits.  Asked for every
// line, so a single copy of a usual size is decided inline.
bool line_size_fits_checked(int64_t copy_size, int times);
inline bool line_size_fits(int64_t copy_size, int times) {
  if (times == 1 && copy_size <= LINE_SIZE_MAX) return true;
  return line_size_fits_checked(copy_size, times);
}
