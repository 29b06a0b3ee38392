// The line parser: one preprocessed source line (not a bracketed directive)
// becomes an instruction record for the encoder and the pass loop.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"
#include "core/operand_types.h"
#include "frontend/expr.h"
#include "core/format_interface.h"

inline constexpr int MAX_PREFIXES = 4;
inline constexpr int MAX_OPERANDS = 3;

// operand.ea_flags: displacement and splitting requests from the source.
inline constexpr int32_t EAM_DISP8 = 1;
inline constexpr int32_t EAM_DISPFULL = 2;
inline constexpr int32_t EAM_NOSPLIT = 4;
inline constexpr int32_t EAM_REL = 8;   // [rel x]: relative to the next instruction
inline constexpr int32_t EAM_ABS = 16;  // [abs x]: absolute even under DEFAULT REL

// operand.operand_flags, filled by the evaluator's forward-reference output.
inline constexpr int32_t OPF_FORWARD = 1;   // a name was not yet defined
inline constexpr int32_t OPF_EXTERNAL = 2;  // a name declared external was used

// A data line's bytes without relocations reach a format that joins raw
// data in runs of at most this many bytes, each cut before an item that
// does not fit.
inline constexpr uint32_t DATA_RUN_BYTES = 4096;

// Element width of DB, DW, DD, DQ, DT (1, 2, 4, 8, 10); 0 for any other
// mnemonic.
int data_element_width(int mnemonic);

// data_item.kind
inline constexpr int DI_NOTHING = 0;  // an item that could not be used
inline constexpr int DI_STRING = 1;   // bytes: quoted text or a float's bytes
inline constexpr int DI_NUMBER = 2;   // a number or an address

struct operand {
  operand_type type;
  int32_t addr_size;  // 0, 16, 32 or 64: forced inside the brackets
  int32_t base_reg;   // memory: base or -1; register operand: the register
  int32_t index_reg;  // -1 when none
  int32_t scale;      // 0 when no index
  int32_t hint_base;  // the evaluator's ea_hint for a memory operand
  int32_t hint_kind;
  int32_t segment;  // NO_SEG for a plain number
  int64_t offset;   // value or displacement (64-bit values in 64-bit code)
  int32_t wrt;      // NO_SEG when none
  int32_t ea_flags;
  int32_t operand_flags;
};

struct data_item {
  data_item* next;
  int kind;
  // A string points into the source line; a float's bytes live in a buffer
  // that follows the record in the same allocation; a whole line's bytes
  // (see parser_set_context) in the parser's own buffer.
  char* text;
  int32_t text_len;
  int32_t segment;
  int64_t offset;
  int32_t wrt;
};

struct instruction {
  char* label_name;  // the scanner's copy: valid until the next scanner reset
  int prefix_list[MAX_PREFIXES];  // prefix codes 81..91, o64 or segment registers
  int prefix_count;
  int mnemonic;  // -1: nothing to assemble (empty, label only, or error)
  int cond_index;
  int operand_count;  // operands, or data items for DB..DT and INCBIN
  operand operands[MAX_OPERANDS];
  data_item* data_items;  // valid until the next parse_source_line
  int has_float_item;
  int times;
  int has_forward_ref;
};

// The output format (passed on to the label definer) and the current
// location; set once by main.  A caller that reads a data line's items only
// through data_copy_size and assemble_data sets whole_data_lines: a line of
// plain numbers and strings may then come as one item holding the bytes of
// the whole line (in a sizing pass, only their count: the text is null).
void parser_set_context(out_format* ofmt, asm_location* location,
                        bool whole_data_lines = false);

// pass: 1 in a non-final pass, 2 in the final pass.  label_definer is
// symbol_define in the first pass and symbol_update afterwards.  Returns
// result, filled.
instruction* parse_source_line(int pass, char* text, instruction* result,
                               report_fn report, evaluator_fn evaluator,
                               define_symbol_fn label_definer);

// Drops the data item list (its records are reused by the next line);
// called after every line.
void instruction_free(instruction* ins);
