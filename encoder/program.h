// The byte-code interpreter of template programs.  One interpreter serves
// both the size counter and the generator: every code decides its width in
// one place and hands its bytes to a sink that either counts or emits them.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"

struct instruction;
struct operand;
struct out_format;
struct listing_interface;
struct planned_addresses;

// What the last call of assemble (all four) or instruction_size (report and
// level) left for the matcher, the size counter and the generator.
struct encoder_context {
  report_fn report = nullptr;
  uint32_t cpu_level = 0;  // level word: level << 24
  int bits = 16;           // the mode of the line being matched
  out_format* ofmt = nullptr;
  listing_interface* listing = nullptr;
};
extern encoder_context encoder_current;

// Bytes the program emits for ins at segment:offset, or -1 after an error
// that makes it uncountable (an effective address that cannot be encoded,
// a reservation beyond 2 GB).
int32_t program_size(int32_t segment, int32_t offset, int bits,
                     const instruction* ins, const uint8_t* program);

// program_size that also tells how many errors it reported (a line whose
// count reported one is not generated).
int32_t program_count(int32_t segment, int32_t offset, int bits,
                      const instruction* ins, const uint8_t* program,
                      int* errors_out);

// Emits one copy of the program; offset is where its first byte goes, end
// the offset just past the whole instruction.  known, when given, holds
// addresses of ins already encoded in this mode (by its size plan).
void generate_program(int32_t segment, int32_t offset, int bits,
                      const instruction* ins, const uint8_t* program,
                      int32_t end, const planned_addresses* known = nullptr);

// The one output path: listing, then the debug format's line tracking, then
// the output format.  offset only serves the listing.
void emit_output(int32_t offset, int32_t segto, const void* data,
                 uint32_t type, int32_t segment, int32_t wrt);

// Width of codes 034-036 and 064-066: the operand's own size, else BITS.
int word_or_dword_width(const operand* op, int bits);
// Width of codes 044-046: the operand's address size, else BITS.
int address_field_width(const operand* op, int bits);

// The 3-bit encoding number of op's register.
int regval(const operand* op);

// Largest length an OUT_RESV call can carry in its type word.
inline constexpr int32_t PROGRAM_RESV_CHUNK = 0x0FFFFFFF;
