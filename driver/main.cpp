// vekt: start-up, option parsing, and the three modes (assemble,
// preprocess only, dependencies).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/corelib.h"
#include "driver/diagnostics.h"
#include "driver/line_source.h"
#include "driver/options.h"
#include "driver/plain_source.h"
#include "driver/settings.h"
#include "listing/listing.h"
#include "output/formats.h"

// TEMPORARY: these parts are not built yet.  While a switch is 0 the
// modes that need the part stop with a clear error instead of calling it;
// set it to 1 once the part links.
#define VEKT_HAVE_PASS_LOOP 1
#define VEKT_HAVE_PREPROCESSOR 1
#define VEKT_HAVE_FRONTEND 1

#if VEKT_HAVE_PASS_LOOP
#include "driver/passes.h"
#endif
#if VEKT_HAVE_PREPROCESSOR
#include "preproc/preproc.h"
#endif
#if VEKT_HAVE_FRONTEND
#include "frontend/eval.h"
#include "frontend/parser.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"
#endif

#if VEKT_HAVE_PASS_LOOP
static asm_location& location = assembly_location;
#else
static asm_location location;  // TEMPORARY: the pass loop owns it
#endif

static evaluator_fn evaluator() {
#if VEKT_HAVE_FRONTEND
  return expr_evaluate;
#else
  return nullptr;  // TEMPORARY
#endif
}

static line_source* chosen_source() {
  if (use_plain_source) return plain_source();
#if VEKT_HAVE_PREPROCESSOR
  return preprocessor_source();
#else
  // TEMPORARY
  report_diagnostic(SEV_FATAL | DIAG_NO_POSITION,
                    "the preprocessor is not built in yet: use -a");
  vekt_exit(1);
#endif
}

static FILE* open_output(const char* mode) {
  FILE* file = fopen(output_name, mode);
  if (!file)
    diag_report()(SEV_FATAL | DIAG_NO_POSITION,
                  "unable to open output file `%s'", output_name);
  diag_set_output_file(file, output_name);
  return file;
}

static void close_output(FILE* file, int remove_it) {
  diag_set_output_file(nullptr, nullptr);
  if (file) fclose(file);
  if (remove_it) remove(output_name);
}

static void run_assemble() {
  report_fn report = diag_report();
  out_format* ofmt = selected_format;
  if (!output_name[0]) ofmt->fmt_output_name(input_name, output_name, report);
#if VEKT_HAVE_PASS_LOOP && VEKT_HAVE_FRONTEND
  line_source* source = chosen_source();
  FILE* out = open_output("wb");
  symtab_open();
  ofmt->fmt_init(out, report, symbol_define, evaluator());
  pass_inputs in{source, ofmt, report, list_name};
  run_assembly_passes(input_name, in);
  if (settings.errors_seen) {
    close_output(out, 1);
    if (list_name[0]) remove(list_name);
  } else {
    // fmt_finish writes and closes the file.
    diag_set_output_file(nullptr, nullptr);
    ofmt->fmt_finish(settings.debug_info_wanted);
    symtab_close();
  }
#else
  // TEMPORARY
  report(SEV_FATAL | DIAG_NO_POSITION,
         "assembly is not built in yet: use -e or -M");
#endif
}

// Preprocess only: every line out, with "%line" markers wherever the
// source position does not follow on from the previous line.
static void run_preprocess() {
  FILE* out = stdout;
  FILE* file = nullptr;
  if (output_name[0]) out = file = open_output("w");
  location.known = 0;
  line_source* source = chosen_source();
  source->reset(input_name, 2, diag_report(), evaluator(),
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
    mem_free(line);
  }
  mem_free(name);
  source->cleanup(0);
  if (file) close_output(file, settings.errors_seen);
}

static void run_dependencies() {
  location.known = 0;
  line_source* source = chosen_source();
  report_fn report = diag_report();
  source->reset(input_name, 0, report, evaluator(), listing_generator());
  if (!output_name[0])
    selected_format->fmt_output_name(input_name, output_name, report);
  printf("%s: %s", output_name, input_name);
  while (char* line = source->next_line()) mem_free(line);
  source->cleanup(0);
  putchar('\n');
}

#if VEKT_HAVE_PREPROCESSOR
static void hand_settings_to_preprocessor() {
  if (selected_format->std_macros)
    pp_set_format_macros(selected_format->std_macros);
  char define[64];
  snprintf(define, sizeof define, "__OUTPUT_FORMAT__=%s",
           selected_format->keyword);
  pp_queue_define(define);
}
#endif

int main(int argc, char** argv) {
  settings_reset();
  diag_reset();
  corelib_set_report(report_diagnostic);
  seg_reset();
  options_reset(formats_init(report_diagnostic));
#if VEKT_HAVE_PREPROCESSOR
  preproc_hooks hooks;
  hooks.define = pp_queue_define;
  hooks.undefine = pp_queue_undefine;
  hooks.include_dir = pp_add_include_dir;
  hooks.pre_include = pp_queue_include;
  options_set_preproc_hooks(hooks);
#endif

  parse_command_line(argc, argv);
  if (settings.errors_seen) {
    if (settings.usage_hint_pending) print_usage_hint();
    return 1;
  }

#if VEKT_HAVE_PREPROCESSOR
  hand_settings_to_preprocessor();
#endif
#if VEKT_HAVE_FRONTEND
  parser_set_context(selected_format, &location);
  eval_set_context(selected_format, symbol_value, &location);
#endif

  switch (settings.run_mode) {
    case RUN_ASSEMBLE: run_assemble(); break;
    case RUN_PREPROCESS: run_preprocess(); break;
    case RUN_DEPENDENCIES: run_dependencies(); break;
    default: break;
  }

  if (settings.usage_hint_pending) print_usage_hint();
#if VEKT_HAVE_FRONTEND
  eval_release();
  line_scan_free();
#endif
  fflush(stdout);
  return settings.errors_seen ? 1 : 0;
}
