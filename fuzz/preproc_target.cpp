// The macro preprocessor as a line source over a whole source text and the
// files it includes, all held in memory.  The first byte picks the pass
// kind, TASM mode and whether a second pass is run.
#include "frontend/eval.h"
#include "fuzz/harness.h"
#include "preproc/preproc.h"

// Enough lines to reach every construct; runaway expansion is stopped by
// the preprocessor's own limits, which the bad-input corpus checks.
static constexpr int LINES_PER_PASS = 20000;

// The files of the current input; a name outside the set does not exist.
static std::map<std::string, std::string> files;

static FILE* open_in_memory(const char* name) {
  auto it = files.find(name);
  if (it == files.end()) return nullptr;
  if (it->second.empty()) return fopen("/dev/null", "r");  // fmemopen needs a byte
  return fmemopen(it->second.data(), it->second.size(), "r");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int mode = data[0];
  files = fuzz_split_files(data + 1, size - 1, "main.asm");
  pp_set_file_opener(open_in_memory);
  fuzz_lower_limits();
  fuzz_reset_driver();
  settings.tasm_mode = (mode >> 2) & 1;
  static asm_location unknown;
  eval_set_context(nullptr, nullptr, &unknown);
  if (mode & 8) pp_queue_define("FUZZ=1");
  if (mode & 16) pp_queue_include("pre.inc");
  line_source* source = preprocessor_source();
  int passes = (mode & 32) ? 2 : 1;
  int kind = mode & 3;  // 0 dependencies, 1 non-final, 2 final
  if (kind == 3) kind = 2;
  try {
    for (int pass = 0; pass < passes; ++pass) {
      source->reset("main.asm", kind, diag_report(), expr_evaluate, nullptr);
      for (int n = 0; n < LINES_PER_PASS; ++n) {
        if (!source->next_line()) break;
      }
      source->cleanup(pass + 1 < passes ? 1 : 0);
    }
  } catch (const fuzz_exit&) {
    source->cleanup(0);
  }
  return 0;
}
