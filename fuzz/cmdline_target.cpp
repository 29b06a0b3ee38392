// Option parsing of vekt: VEKTENV, the arguments, word files (@file) and
// line files (-@file).  Input lines are the arguments; the first line is
// VEKTENV when the first byte is odd; after a line "@@@ NAME" the rest is
// the file NAME, so arguments can name it.
#include <string>
#include <vector>

#include "driver/options.h"
#include "fuzz/harness.h"
#include "output/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // -E opens the named file for writing: keep every name inside the
  // scratch directory.
  for (size_t i = 0; i < size; ++i)
    if (data[i] == '/') return 0;
  size_t split = 1;
  while (split + 4 <= size && !(data[split] == '@' && data[split + 1] == '@' &&
                                data[split + 2] == '@' && data[split + 3] == ' '))
    ++split;
  if (split + 4 > size) split = size;
  fuzz_write_files(data + split, size - split, "resp");
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 1; i < split; ++i) {
    if (data[i] == '\n') { lines.push_back(cur); cur.clear(); }
    else cur += static_cast<char>(data[i]);
  }
  if (!cur.empty()) lines.push_back(cur);
  std::vector<std::string> args = {"vekt"};
  size_t first = 0;
  if ((data[0] & 1) && !lines.empty()) {
    setenv("VEKTENV", lines[0].c_str(), 1);
    first = 1;
  } else {
    unsetenv("VEKTENV");
  }
  for (size_t i = first; i < lines.size(); ++i) args.push_back(lines[i]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  fuzz_reset_driver();
  seg_reset();
  options_reset(formats_init(report_diagnostic));
  options_set_preproc_hooks(preproc_hooks{});
  try {
    parse_command_line(static_cast<int>(args.size()), argv.data());
  } catch (const fuzz_exit&) {
  }
  return 0;
}
