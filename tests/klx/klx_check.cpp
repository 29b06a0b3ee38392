// Checks KELUX2 files with the reader: prints every inconsistency found and
// exits with status 1 when there is one.
#include <cstdio>

#include "tests/klx/klx_reader.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    klx_object o = klx_read_file(argv[i]);
    for (const std::string& e : o.errors) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.c_str());
      status = 1;
    }
  }
  return argc < 2 ? 2 : status;
}
