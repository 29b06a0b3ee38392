// Make rules for the files a run read, as gcc writes them: -MD (beside the
// object while assembling), -MF, -MT, -MQ and -MP.  Plain -M without any
// of these keeps the preprocessor's own listing on standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct dependency_options {
  int with_object = 0;     // -MD
  int phony_targets = 0;   // -MP
  std::string file;        // -MF; empty: beside the object, or stdout
  std::vector<std::string> targets;  // -MT as given, -MQ already quoted
  int any_given = 0;       // one of the options above was seen
};
extern dependency_options dependency_settings;
void dependencies_reset();

// "-M..." with its possible parameter; returns 1 when the parameter was
// consumed.  Plain -M selects the dependency mode.
int process_make_option(const char* arg, const char* param);

// True when this run writes rules with this module: -MD, or -M with one
// of -MF, -MT, -MQ, -MP.
bool dependencies_wanted();

// Every file read on the way, in order of first opening; the source file
// is the first.  Duplicates are dropped.
void dependency_add(const char* name);

// The name written as a make word: a space or tab is escaped (with the
// backslashes before it doubled), `$' doubled and `#' escaped.
std::string make_quote(const char* name);

// Where dependencies_write puts the rules: -MF's file, else object_name
// with its extension replaced by .d (-MD); empty for standard output.
std::string dependency_file_name(const char* object_name);

// Writes "targets: files" with lines wrapped before column 72, and with
// -MP an empty rule for every file but the source.  The target defaults
// to object_name (quoted); the file is -MF's, else object_name with its
// extension replaced by .d (-MD), else standard output.  A file that
// cannot be written is a fatal error and is not left behind.
void dependencies_write(const char* object_name);
