// Runs the preprocessor over files written to a scratch directory and
// collects the lines it produces and the messages it reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct listing_interface;

struct pp_result {
  std::vector<std::string> lines;
  // "FILE:LINE: severity: text", as the gnu diagnostic format prints them.
  std::vector<std::string> messages;
  bool fatal = false;
  std::string first_fatal;  // the run stops after it
  std::string text() const;  // the lines, each ended by '\n'
};

struct pp_options {
  std::vector<std::pair<std::string, std::string>> files;  // extra files
  std::vector<std::string> defines, undefines, includes, include_dirs;
  // -D/-U/-P in command-line order: "D..." "U..." "P..."
  std::vector<std::string> queue;
  const char* const* format_macros = nullptr;
  int pass = 2;
  int tasm = 0;
  int passes = 1;  // runs reset/next_line/cleanup this many times
  listing_interface* listing = nullptr;
  size_t max_lines = 0;  // 0: unlimited
};

// The main source is written as "main.asm".
pp_result preprocess(const std::string& source, const pp_options& options = {});

// Lines of text joined with '\n' after each.
std::string lines_of(std::initializer_list<const char*> lines);
