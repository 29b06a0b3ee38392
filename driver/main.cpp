// vekt: start-up, option parsing, and the three modes (assemble,
// preprocess only, dependencies).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "core/line_source.h"
#include "driver/dependencies.h"
#include "core/output_file.h"
#include "driver/options.h"
#include "driver/passes.h"
#include "driver/plain_source.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "frontend/parser.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"
#include "listing/listing.h"
#include "output/formats.h"
#include "preproc/preproc.h"

static asm_location& location = assembly_location;

static line_source* chosen_source() {
  return use_plain_source ? plain_source() : preprocessor_source();
}

// The object or the preprocessed text.
static output_file main_output;

static FILE* open_output(const char* mode) {
  errno = 0;
  FILE* file = main_output.open(output_name, mode, "output");
  if (!file) diag_attach_reason(output_name, errno);
  if (!file)
    diag_report()(SEV_FATAL | DIAG_NO_POSITION,
                  "unable to open output file `%s'", output_name);
  return file;
}

// A full disk or a failing device shows only as a failed write or flush;
// what was written is then incomplete and must not pass for a result.
static void check_written(FILE* file, const char* name) {
  errno = 0;
  if (fflush(file) == 0 && !ferror(file)) return;
  diag_attach_reason(name ? name : "standard output", errno);
  if (name)
    diag_report()(SEV_FATAL | DIAG_NO_POSITION, "unable to write output file `%s'", name);
  else
    diag_report()(SEV_FATAL | DIAG_NO_POSITION, "unable to write to standard output");
}

// -MD and the -M family: every file the run opens is listed.
static void collect_dependencies() {
  if (!dependencies_wanted()) return;
  dependency_add(input_name);
  pp_set_dependency_sink(dependency_add);
}

static void run_assemble() {
  report_fn report = diag_report();
  out_format* ofmt = selected_format;
  // Always asked, so every format learns the input name (module names,
  // file symbols); a name given with -o is left as it is.
  ofmt->fmt_output_name(input_name, output_name, report);
  line_source* source = chosen_source();
  output_refuse_input(list_name, "listing", input_name);
  output_refuse_input(output_name, "output", input_name);
  if (dependencies_wanted())
    output_refuse_input(dependency_file_name(output_name).c_str(), "dependency", input_name);
  FILE* out = open_output("wb");
  collect_dependencies();
  symtab_open();
  ofmt->fmt_init(out, report, symbol_define, expr_evaluate);
  pass_inputs in{source, ofmt, report, list_name};
  run_assembly_passes(input_name, in);
  // After errors the object and the listing are dropped when main ends.
  if (settings.errors_seen) return;
  // fmt_finish writes and closes the file.
  main_output.hand_over_stream();
  ofmt->fmt_finish(settings.debug_info_wanted);
  symtab_close();
  // Rules that cannot be written fail the run: the object goes too.
  if (!settings.errors_seen && dependencies_wanted()) dependencies_write(output_name);
}

// Preprocess only: every line out, with "%line" markers wherever the
// source position does not follow on from the previous line.
static void run_preprocess() {
  FILE* out = stdout;
  FILE* file = nullptr;
  if (output_name[0]) {
    output_refuse_input(output_name, "output", input_name);
    out = file = open_output("w");
  }
  location.known = 0;
  line_source* source = chosen_source();
  source->reset(input_name, 2, diag_report(), expr_evaluate,
                listing_generator());

  int32_t prior = 0;
  int increment = 0;
  char* name = nullptr;
  while (char* line = source->next_line()) {
    int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(prior) +
                                            static_cast<uint32_t>(increment));
    int jump = src_position_check(&expected, &name);
    if (jump != 0) {
      if (jump == 1 && increment == 1) {
        fputc('\n', out);
      } else {
        increment = (jump == -1 && increment == 1) ? 0 : 1;
        fprintf(out, "%%line %ld+%d %s\n", static_cast<long>(expected),
                increment, name ? name : "");
      }
    }
    prior = expected;
    fputs(line, out);
    fputc('\n', out);
  }
  mem_free(name);
  source->cleanup(0);
  check_written(out, file ? output_name : nullptr);
}

static void run_dependencies() {
  location.known = 0;
  line_source* source = chosen_source();
  report_fn report = diag_report();
  source->reset(input_name, 0, report, expr_evaluate, listing_generator());
  if (!output_name[0])
    selected_format->fmt_output_name(input_name, output_name, report);
  if (dependencies_wanted())
    output_refuse_input(dependency_file_name(output_name).c_str(), "dependency", input_name);
  collect_dependencies();
  while (source->next_line()) {
  }
  source->cleanup(0);
  // A failed run prints no rule at all: half a rule would pass for one.
  if (settings.errors_seen) return;
  if (dependencies_wanted()) {
    dependencies_write(output_name);
    return;
  }
  printf("%s: %s%s\n", output_name, input_name, pp_dependencies());
  check_written(stdout, nullptr);
}

static void hand_settings_to_preprocessor() {
  if (selected_format->std_macros)
    pp_set_format_macros(selected_format->std_macros);
  char define[64];
  snprintf(define, sizeof define, "__OUTPUT_FORMAT__=%s",
           selected_format->keyword);
  pp_queue_define(define);
}

int main(int argc, char** argv) {
  output_files_catch_signals();
  settings_reset();
  diag_reset();
  corelib_set_report(report_diagnostic);
  seg_reset();
  options_reset(formats_init(report_diagnostic));
  preproc_hooks hooks;
  hooks.define = pp_queue_define;
  hooks.undefine = pp_queue_undefine;
  hooks.include_dir = pp_add_include_dir;
  hooks.pre_include = pp_queue_include;
  options_set_preproc_hooks(hooks);

  parse_command_line(argc, argv);
  if (settings.errors_seen) {
    if (settings.usage_hint_pending) print_usage_hint();
    output_files_finish(false);
    return 1;
  }

  // Nothing is written until every name known so far was checked.
  error_file_refuse_input(input_name);
  hand_settings_to_preprocessor();
  parser_set_context(selected_format, &location);
  eval_set_context(selected_format, symbol_value, &location);

  switch (settings.run_mode) {
    case RUN_ASSEMBLE: run_assemble(); break;
    case RUN_PREPROCESS: run_preprocess(); break;
    case RUN_DEPENDENCIES: run_dependencies(); break;
    default: break;
  }

  if (settings.usage_hint_pending) print_usage_hint();
  output_files_finish(!settings.errors_seen);
  eval_release();
  line_scan_free();
  fflush(stdout);
  return settings.errors_seen ? 1 : 0;
}
