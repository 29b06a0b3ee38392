// The run's settings, set from the command line and read across the assembler.
// One instance for the process; settings_reset() restores the start values.
#pragma once

#include <cstdint>

#include "core/corelib.h"
#include "core/diagnostics.h"

inline constexpr int RUN_ASSEMBLE = 0;
inline constexpr int RUN_PREPROCESS = 1;
inline constexpr int RUN_DEPENDENCIES = 2;

// Longest --prefix/--postfix text kept.
inline constexpr int GLOBAL_AFFIX_MAX = 9;

struct run_settings {
  int run_mode = RUN_ASSEMBLE;
  int optimize_level = -1;
  int optimize_verbose = 0;
  int tasm_mode = 0;
  int debug_info_wanted = 0;
  char global_prefix[GLOBAL_AFFIX_MAX + 1] = "";
  char global_suffix[GLOBAL_AFFIX_MAX + 1] = "";
  int initial_bits = 16;
  int initial_cpu_level = 15;
  // Index 1..WARN_CLASS_COUNT; non-zero = class switched off.
  unsigned char warning_off[WARN_CLASS_COUNT + 1] = {0, 1, 1, 1, 0, 1, 0};
  int errors_seen = 0;
  int usage_hint_pending = 0;
};

extern run_settings settings;

// The run's three file names; empty until set.  Each holds at most
// FILE_NAME_MAX - 1 characters: a longer name is rejected.
extern char input_name[FILE_NAME_MAX];
extern char output_name[FILE_NAME_MAX];
extern char list_name[FILE_NAME_MAX];
void settings_reset();
