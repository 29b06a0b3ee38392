// Diagnostic reporting shared by every part of the assembler.
#pragma once

#include <cstdint>

// Flags word of a report: severity in bits 0-3, position/usage/skip flags,
// warning class in bits 8-15.
inline constexpr int SEV_WARNING = 0;
inline constexpr int SEV_ERROR = 1;
inline constexpr int SEV_FATAL = 2;
inline constexpr int SEV_PANIC = 3;
inline constexpr int SEV_DEBUG = 8;
inline constexpr int SEV_MASK = 0x0F;

inline constexpr int DIAG_NO_POSITION = 0x10;
inline constexpr int DIAG_USAGE = 0x20;
inline constexpr int DIAG_SKIP_FINAL = 0x40;

inline constexpr int WARN_MACRO_PARAMS = 1;
inline constexpr int WARN_MACRO_SELFREF = 2;
inline constexpr int WARN_ORPHAN_LABELS = 3;
inline constexpr int WARN_NUMBER_OVERFLOW = 4;
inline constexpr int WARN_GNU_ELF_EXTENSIONS = 5;
inline constexpr int WARN_CLASS_COUNT = 5;

// Flags-word field for a switchable warning class.
constexpr int diag_class(int warning_class) { return warning_class << 8; }

// printf-style; never returns for SEV_FATAL and SEV_PANIC.
using report_fn = void (*)(int flags, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// 0 during optimisation passes, 1 in the first or stabilising pass,
// 2 in the final pass.  Read by report_diagnostic (DIAG_SKIP_FINAL).
extern int pass_stage;

// Process exit used by fatal and panic reports and by the driver.  A test or
// fuzzing harness may install a hook that unwinds instead of exiting; if the
// hook returns, the process exits with the status.
using exit_hook_fn = void (*)(int status);
void set_exit_hook(exit_hook_fn hook);
[[noreturn]] void vekt_exit(int status);
