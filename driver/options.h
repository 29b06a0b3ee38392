// The command line: VEKTENV, arguments, word files (@file) and line files
// (-@file), and the driver state they set.
#pragma once

#include "core/corelib.h"
#include "output/formats.h"


// The output format chosen with -f (the registry's default until then).
extern out_format* selected_format;
// -a: read the source with the plain line source, not the preprocessor.
extern int use_plain_source;

// Receivers of -D, -U, -I and -P, in command-line order.  The text is only
// valid during the call; a receiver keeps its own copy.  A null receiver
// ignores the option.
struct preproc_hooks {
  void (*define)(const char* text) = nullptr;
  void (*undefine)(const char* text) = nullptr;
  void (*include_dir)(const char* path) = nullptr;
  void (*pre_include)(const char* file) = nullptr;
};
void options_set_preproc_hooks(const preproc_hooks& hooks);

// Clears the names and the end-of-options flag, selects default_format and
// the preprocessor as line source.
void options_reset(out_format* default_format);

// Reads VEKTENV and argv[1..argc-1].  Errors are reported (and counted in
// settings.errors_seen) without stopping; -h, -v, -r and -y exit.
void parse_command_line(int argc, char** argv);

// One argument with its possible parameter (null when there is none).
// Returns 1 when the parameter was consumed.
int process_argument(char* arg, char* param);

// Refuses (fatal) a -E file that is the input file or a response file; the
// refusal is reported on standard error and the file is left as it was.
void error_file_refuse_input(const char* input_name);
