// The registry of output formats, in their fixed order, and the null debug
// format most of them offer.
#pragma once

#include <cstdio>

#include "core/corelib.h"
#include "core/format_interface.h"
#include "frontend/expr.h"

// The null debug format: every operation does nothing.
debug_format* null_debug_format();
// The debug list of every format but elf, obj and ieee: { null, nullptr }.
extern debug_format* const null_debug_list[];

// Registry, in its fixed order: bin (default), aout, aoutb, coff, elf, as86,
// obj, win32, klx, ieee.
out_format* formats_init(report_fn report);
out_format* find_format(const char* keyword);
// Whether the format can hold 64-bit code (BITS 64 is refused otherwise).
bool format_holds_long_mode(const out_format* ofmt);
debug_format* find_debug_format(out_format* ofmt, const char* keyword);
void list_formats(out_format* marked, FILE* stream);
void list_debug_formats(out_format* ofmt, FILE* stream);
