// glossgen: writes a language-file template with one slot per translation
// for every _LANG("...") string of the given C files.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/glossgen/extractor.h"
#include "tools/glossgen/response_files.h"

static constexpr const char* USAGE = "syntax: glossgen C-files ... | @resp\n";

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Asked for, the usage is the answer: on standard output, and a success.
  // (No C file can be named -h: it would not end in .c.)
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(USAGE, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::vector<std::string> files;
  std::string deep;
  if (!glossgen::expand_response_files(args, files, deep)) {
    std::fprintf(stderr, "Response files nested too deeply at `%s'\n", deep.c_str());
    return 1;
  }
  if (files.empty()) {
    std::fputs(USAGE, stderr);
    return 1;
  }
  // A file that cannot be read or is no C file ends the run; no template
  // was completed, so the run fails.
  for (std::size_t i = files.size(); i-- > 0;) {
    const char* name = files[i].c_str();
    switch (glossgen::extract_file(name, stdout)) {
      case glossgen::extract_status::ok: break;
      case glossgen::extract_status::cannot_read:
        std::fflush(stdout);
        std::fprintf(stderr, "Cannot read `%s'\n", name);
        return 1;
      case glossgen::extract_status::not_c_file:
        std::fflush(stdout);
        std::fprintf(stderr, "`%s' is not a C-file\n", name);
        return 1;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("Cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}
