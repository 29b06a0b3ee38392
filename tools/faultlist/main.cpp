// faultlist: writes the errno header (-e), the message table (-s) or a test
// print of the C library's messages (-t) for the Lantra networking library.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/faultlist/generator.h"

int main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "faultlist";
  faultlist::output_kind kind = faultlist::output_kind::test_print;
  // Only the first two characters of the first argument count.
  const char* arg = argc > 1 ? argv[1] : "";
  // Asked for, the usage is the answer: on standard output, and a success.
  const bool help = std::strncmp(arg, "-h", 2) == 0 || std::strcmp(arg, "--help") == 0;
  bool known = true;
  if (std::strncmp(arg, "-e", 2) == 0)
    kind = faultlist::output_kind::errno_header;
  else if (std::strncmp(arg, "-s", 2) == 0)
    kind = faultlist::output_kind::errlist_source;
  else if (std::strncmp(arg, "-t", 2) == 0)
    kind = faultlist::output_kind::test_print;
  else
    known = false;
  if (!known) {
    // Otherwise no C text was written, so the run must not look like a
    // success.
    std::FILE* out = help ? stdout : stderr;
    std::fprintf(out, "syntax: %s [-e | -s | -t]\n", program);
    std::fputs(
        "   -e: generate print of errno's\n"
        "   -s: generate print of sys_errlist[]\n"
        "   -t: test strerror() values of C-lib\n",
        out);
    if (help) return std::fflush(stdout) == 0 ? 0 : 1;
    return 1;
  }

  std::optional<std::string> text = faultlist::generate(kind, program, faultlist::built_in_vendor());
  if (!text) {
    std::fprintf(stderr, "Assertion failed at %s line %d: %s\n", "faultlist", 961, "errnum_str");
    std::abort();
  }
  if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() ||
      std::fflush(stdout) != 0) {
    std::fputs("Cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}
