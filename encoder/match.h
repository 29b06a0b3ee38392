// Template choice: which row of a mnemonic's list encodes a parsed
// instruction, and the jump rule that decides between short and near forms.
#pragma once

#include <cstdint>

struct instruction;
struct instruction_template;

// Results of template_match.
inline constexpr int MATCH_NONE = 0;
inline constexpr int MATCH_NEEDS_SIZE = 1;     // an operand lacks a size
inline constexpr int MATCH_SIZE_MISMATCH = 2;
inline constexpr int MATCH_NEEDS_LEVEL = 3;    // higher processor level
inline constexpr int MATCH_NOT_LONG = 4;       // the form is gone in BITS 64
inline constexpr int MATCH_JUMP_TEST = 99;     // fits if the short test says so
inline constexpr int MATCH_FITS = 100;

// Compares against the processor level remembered in encoder_current.
int template_match(const instruction_template* tpl, const instruction* ins);

// 1 when the short form of a jump applies (program begins with 0370/0371).
int short_jump_fits(int32_t segment, int32_t offset, int bits,
                    const instruction* ins, const uint8_t* program);

// The first template of list (closed by opcode -1) that fits completely, or
// null; *best_out receives the highest result seen, for the message.
const instruction_template* choose_template(const instruction_template* list,
                                            int32_t segment, int32_t offset,
                                            int bits, const instruction* ins,
                                            int* best_out);

// choose_template that also gives the chosen row's size plan for this
// operand shape (null when there is none); the plan stays valid until the
// next call.
struct size_plan;
const instruction_template* choose_template_planned(
    const instruction_template* list, int32_t segment, int32_t offset,
    int bits, const instruction* ins, int* best_out,
    const size_plan** plan_out);

// The message for a best result of choose_template that found nothing.
const char* match_failure_message(int best);

// Prefix bytes.  prefix_byte gives the byte of one prefix code in this mode,
// or one of the PREFIX_ values below.
inline constexpr int PREFIX_NO_BYTE = -1;     // a16/o16 in BITS 16 and so on
inline constexpr int PREFIX_SEGR67 = -2;      // segr6, segr7: not a prefix
inline constexpr int PREFIX_INVALID = -3;
inline constexpr int PREFIX_NO_A16 = -4;      // a16 in BITS 64
int prefix_byte(int code, int bits);

// LOCK and the REP family, as opposed to segment and size overrides.
bool prefix_is_lock_or_rep(int code);

// Bytes the line's prefixes occupy.
int prefix_bytes_count(const instruction* ins, int bits);

// Whether the line carries the prefix code.
bool has_prefix(const instruction* ins, int code);
