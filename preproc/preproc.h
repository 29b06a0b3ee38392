// The macro preprocessor: vekt's default line source, and the operations
// the driver uses to hand it the command-line settings.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/line_source.h"

// All of these are called before the first reset; the queued lines are
// replayed, in the order given, at every reset.

// -D: text "name" or "name=value" (only the first '=' separates).
void pp_queue_define(const char* text);
// -U: text "name".
void pp_queue_undefine(const char* text);
// -P: a file included before the first source line.
void pp_queue_include(const char* file_name);
// -I: the directory added last is searched first.
void pp_add_include_dir(const char* directory);
// The output format's std_macros (null-terminated), or null for none.
// The array must outlive the preprocessor.
void pp_set_format_macros(const char* const* lines);

// The limits that stop runaway input, each with its own error.  The
// defaults suit real sources; a fuzz harness lowers them so that inputs
// reaching them stay quick.  Kept for the process until set again.
struct pp_limits {
  int64_t expansion_tokens = int64_t{1} << 22;  // one line's macro expansion
  int64_t expansion_text = int64_t{1} << 27;    // its bytes
  // Tokens passed over while collecting that line's call arguments: calls
  // nested inside a busy macro's expansion are each collected in full.
  int64_t argument_scan = int64_t{1} << 26;
  // Both of those summed over a pass: a runaway line repeated by %rep is
  // stopped each time, but a million of them would still take days.
  int64_t pass_expansion = int64_t{1} << 30;
  int64_t expanded_lines = 10000000;  // macro and %rep lines in one pass
  int64_t body_tokens = 1000000;      // one macro or %rep body
};
void pp_set_limits(const pp_limits& limits);

// Where the source file and its include files are opened: fopen(name, "r")
// unless a harness (an in-memory file set, say) hands in its own; null
// restores fopen.  A null result means the file does not exist.
using pp_file_opener = FILE* (*)(const char* name);
void pp_set_file_opener(pp_file_opener opener);

// Receives the name of every include file opened, in every pass (the
// receiver drops repeats); null restores the plain -M listing, which
// prints them on standard output in the dependency pass.
using pp_dependency_sink = void (*)(const char* name);
void pp_set_dependency_sink(pp_dependency_sink sink);
// After a plain -M run without a sink (pass 0): the files it included, as the text that
// follows "target: source" on the rule, line breaks included.
const char* pp_dependencies();

// Whether passes may replay the lines an earlier pass made (default on;
// the tests compare both ways), and how many lines were replayed so far.
void pp_use_replay(bool on);
long long pp_replayed_lines();

// The preprocessor as a line source (one instance for the process).
line_source* preprocessor_source();
