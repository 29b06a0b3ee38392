// glossgen: writes a language-file template with one slot per translation
// for every _LANG("...") string of the given C files.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/glossgen/extractor.h"
#include "tools/glossgen/response_files.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> files;
  std::string deep;
  if (!glossgen::expand_response_files(args, files, deep)) {
    std::fprintf(stderr, "Response files nested too deeply at `%s'\n", deep.c_str());
    return 1;
  }
  if (files.empty()) {
    std::fputs("syntax: glossgen C-files ... | @resp\n", stderr);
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
