// A recording of preprocessed lines serves the passes of its own run only.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_path.h"
#include "core/diagnostics.h"
#include "core/input_files.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "preproc/preproc.h"

static void ignore_report(int, const char*, ...) {}

static std::vector<std::string> one_pass(const std::string& path, int pass) {
  line_source* source = preprocessor_source();
  source->reset(path.c_str(), pass, ignore_report, expr_evaluate, nullptr);
  std::vector<std::string> lines;
  while (char* line = source->next_line()) lines.push_back(line);
  return lines;
}

TEST(Replay, ARecordingDoesNotOutliveItsRun) {
  static asm_location nowhere;
  eval_set_context(nullptr, nullptr, &nowhere);
  settings_reset();
  pass_stage = 1;
  const std::string path = test_temp_path("replay_run.asm");
  std::ofstream(path) << "%define x first\nx\n";
  long long before = pp_replayed_lines();
  EXPECT_EQ(one_pass(path, 1), std::vector<std::string>{"first"});
  preprocessor_source()->cleanup(1);
  // The same run's next pass replays the recording...
  EXPECT_EQ(one_pass(path, 1), std::vector<std::string>{"first"});
  EXPECT_EQ(pp_replayed_lines(), before + 1);
  // ...but a run that stopped after a pass leaves it to no later run,
  // which starts by releasing the texts it read.
  preprocessor_source()->cleanup(1);
  source_texts_release();
  std::ofstream(path) << "%define x second\nx\n";
  EXPECT_EQ(one_pass(path, 1), std::vector<std::string>{"second"});
  EXPECT_EQ(pp_replayed_lines(), before + 1);
  preprocessor_source()->cleanup(0);
  remove(path.c_str());
}
