// The standard macro set every pass reads before the source: TASM words,
// __FILE__/__LINE__/__SECT__, the section, structure, alignment and
// declaration macros, and the version macros.
#pragma once

// Null-terminated; the first STD_MACROS_TASM_LINES lines are read only in
// TASM-compatible mode.
extern const char* const standard_macros[];
inline constexpr int STD_MACROS_TASM_LINES = 6;
