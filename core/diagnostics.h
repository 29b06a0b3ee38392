// Diagnostic reporting shared by every part of the assembler.
#pragma once

#include <cstdint>
#include <cstdio>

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
inline constexpr int WARN_LABEL_LIKE_MNEMONIC = 6;
inline constexpr int WARN_CLASS_COUNT = 6;

// Class names (-w, [WARNING]) and -h texts, indexed 1..WARN_CLASS_COUNT.
extern const char* const warning_class_names[WARN_CLASS_COUNT + 1];
extern const char* const warning_class_help[WARN_CLASS_COUNT + 1];
// The class whose name equals name without regard to case, or 0.
int warning_class_find(const char* name);

// Flags-word field for a switchable warning class.
constexpr int diag_class(int warning_class) { return warning_class << 8; }

// printf-style; never returns for SEV_FATAL and SEV_PANIC.
// (A typedef: the format attribute is not accepted on an alias declaration.)
typedef void (*report_fn)(int flags, const char* format, ...)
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

// The two report functions: gnu ("file:line: ") and vc ("file(line) : ").
// The library keeps the gnu one; the one in force (-X) goes to everyone else.
void report_diagnostic(int flags, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void report_diagnostic_vc(int flags, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
report_fn diag_report();
void diag_set_report(report_fn report);

// Where reports are written (standard error until -E or -s).
FILE* diag_stream();
void diag_set_stream(FILE* stream);

// The output file a fatal report closes and deletes (null: none open).
// The name must stay valid while it is registered.
void diag_set_output_file(FILE* file, const char* name);

// Deletes a partly written output or listing file.  Only a regular file or
// a symbolic link (the link itself) goes: an output named /dev/null or
// /dev/full, or a pipe, is a device the user only wrote to.
void remove_written_file(const char* name);

// "type `vekt -h' for help" on the error stream.
void print_usage_hint();

// Notes: extra lines after a report, in its position format, with the
// severity word "note", that say where the cause lies.  They are written
// only with the report they follow: a warning switched off, or one held
// back in the final pass, takes its notes with it.

// A note for the next report, written right after its line at the same
// position; fatal reports exit, so a reason must be attached beforehand.
void diag_attach_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The system's reason (strerror) for a failed operation on name, attached
// to the next report as "name: reason"; nothing when error_number is 0 (an
// opener that sets no errno).
void diag_attach_reason(const char* name, int error_number);

// Called after every positioned report to add the notes of the line's
// origin (the preprocessor names the macro calls); null: none.
using note_source_fn = void (*)();
void diag_set_note_source(note_source_fn source);
// One note line at file:line; for note sources.
void diag_note(const char* file, long line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// "file:line", or "file(line)" in the vc format: a position quoted inside
// a note's text, in the form of the report being annotated.
const char* diag_position_text(const char* file, long line);

// Back to the start-up state (gnu, standard error, no output file,
// pass_stage 1); for in-process runs.
void diag_reset();
