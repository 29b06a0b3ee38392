// The symbol table: every label, EQU, EXTERN, GLOBAL and COMMON name, the
// local-label rule, and the announcements to the output and debug formats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/diagnostics.h"
#include "core/format_interface.h"

// symbol_entry.segment of an entry that exists but is not defined yet.
inline constexpr int32_t SEGMENT_PENDING = -4;

inline constexpr int SYMF_DEFINED = 1;
inline constexpr int SYMF_GLOBAL = 2;   // declared GLOBAL or EXTERN
inline constexpr int SYMF_EXTERNAL = 4;

// Longest name the table stores (base-label prefix included).
inline constexpr int SYMBOL_NAME_MAX = 4095;

// Set by symbol_update when a label moved since the previous pass; the pass
// loop clears it at each pass start.
extern int offsets_changed;

int symtab_open();
void symtab_close();

// 1 with segment and offset when the name is defined; never creates an entry.
// This is the evaluator's lookup.
int symbol_value(const char* name, int32_t* segment, int32_t* offset);
int symbol_is_external(const char* name);
// Both answers for one reference at the cost of one lookup: what
// symbol_value returns, with *is_external set as symbol_is_external says.
int symbol_reference(const char* name, int32_t* segment, int32_t* offset,
                     int* is_external);

// A hint that the name (not a local one) is about to be looked up: the
// first pass fetches its place in the index.  Changes nothing.  Hints pay
// only while symbol_prefetch_pays says so.
int symbol_prefetch_pays();
void symbol_prefetch(const char* name, size_t length);

// First-pass definition; also the define callback handed to fmt_init.
void symbol_define(const char* name, int32_t segment, int32_t offset,
                   const char* special, int is_label, int is_external,
                   out_format* ofmt, report_fn report);
// Definition in every later pass: follows the offset, never redefines.
void symbol_update(const char* name, int32_t segment, int32_t offset,
                   const char* special, int is_label, int is_external,
                   out_format* ofmt, report_fn report);
void symbol_define_common(const char* name, int32_t segment, int32_t size,
                          const char* special, out_format* ofmt,
                          report_fn report);
void symbol_mark_global(const char* name, const char* special,
                        report_fn report);

// Entries for the optimising pass loop, which keeps label positions of its
// own between passes.  A handle stays valid until symtab_close.
using symbol_handle = void*;
// The entry of a defined or pending name; null when there is none.
symbol_handle symbol_handle_find(const char* name);
int32_t symbol_handle_segment(symbol_handle h);
int32_t symbol_handle_offset(symbol_handle h);
// Moves the entry without counting it as a move of the pass.
void symbol_handle_set_offset(symbol_handle h, int32_t offset);
// Whether the value may follow label positions: every label when defined,
// and whatever symbol_handle_set_positional says (an EQU of such a value,
// a label whose place cannot move).
int symbol_handle_is_label(symbol_handle h);
int symbol_handle_is_positional(symbol_handle h);
void symbol_handle_set_positional(symbol_handle h, int on);
