/*
 * Runs the preprocessor in-process on sources written to a fresh temporary directory, and returns
 * its lines and messages as plain strings. The preprocessor reports through a callback without a
 * context argument, so `preprocess` points the static `current` at its result for the length of
 * the run and `capture` appends there. `capture` also sets the `fatal` flag, and the loops of
 * `preprocess` poll it to stop. Because of this shared state and the changed working directory,
 * runs must not overlap or nest.
 */
#include "harness.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "preproc/preproc.h"

static pp_result* current = nullptr;

// The position is asked for at the moment of the report, so it is that of the line being
// processed. Text beyond 4095 characters is cut off.
static void capture(int flags, const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static const char* const words[] = {"warning", "error", "fatal", "panic"};
  int severity = flags & SEV_MASK;
  std::string line;
  if (!(flags & DIAG_NO_POSITION)) {
    const char* name = src_get_name();
    line = std::string(name ? name : "") + ":" + std::to_string(src_get_line()) + ": ";
  }
  line += std::string(severity <= SEV_PANIC ? words[severity] : "debug") + ": " + text;
  if (current) {
    current->messages.push_back(line);
    // Reporting a fatal error returns to the preprocessor, which may report more before the loops
    // see the flag; the first one is kept.
    if ((severity == SEV_FATAL || severity == SEV_PANIC) && !current->fatal) {
      current->fatal = true;
      current->first_fatal = line;
    }
  }
}

std::string pp_result::text() const {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string lines_of(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\n";
  return out;
}

pp_result preprocess(const std::string& source, const pp_options& options) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/vekt_pp_XXXXXX";
  fs::path dir = mkdtemp(pattern);
  fs::path old_dir = fs::current_path();
  // Running inside the directory lets the source be opened as plain "main.asm", the name expected
  // in messages.
  fs::current_path(dir);
  {
    std::ofstream(dir / "main.asm", std::ios::binary) << source;
    for (const auto& [name, text] : options.files) {
      fs::path p = dir / name;
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << text;
    }
  }
  pp_result result;
  current = &result;
  settings_reset();
  settings.tasm_mode = options.tasm;
  // As from the command line: a listing is made only when it is named.
  snprintf(list_name, sizeof list_name, "%s", options.listing ? "main.lst" : "");
  pass_stage = 1;
  static asm_location unknown_location;
  eval_set_context(nullptr, nullptr, &unknown_location);

  for (const auto& d : options.include_dirs) pp_add_include_dir(d.c_str());
  for (const auto& q : options.queue) {
    if (q[0] == 'D') pp_queue_define(q.c_str() + 1);
    if (q[0] == 'U') pp_queue_undefine(q.c_str() + 1);
    if (q[0] == 'P') pp_queue_include(q.c_str() + 1);
  }
  pp_set_format_macros(options.format_macros);

  line_source* source_lines = preprocessor_source();
  for (int pass = 0; pass < options.passes && !result.fatal; ++pass) {
    // Only the lines are cleared: messages pile up over all passes.
    if (pass > 0) result.lines.clear();
    source_lines->reset("main.asm", options.pass, capture, expr_evaluate, options.listing);
    while (!result.fatal) {
      char* line = source_lines->next_line();
      if (!line) break;
      result.lines.push_back(line);
      if (options.max_lines && result.lines.size() >= options.max_lines) break;
    }
    source_lines->cleanup(pass + 1 < options.passes ? 1 : 0);
  }
  // The cleanup in the loop may have announced another pass with 1; after a fatal error none
  // follows.
  if (result.fatal) source_lines->cleanup(0);
  pp_set_format_macros(nullptr);
  list_name[0] = '\0';
  current = nullptr;
  fs::current_path(old_dir);
  fs::remove_all(dir);
  return result;
}
