// Checks IEEE-695 text objects with the reader: prints every inconsistency
// found and exits with status 1 when there is one.
#include <cstdio>

#include "tests/ieee/ieee_reader.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    ieee_object o = ieee_read_file(argv[i]);
    for (const std::string& e : o.errors) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.c_str());
      status = 1;
    }
  }
  return argc < 2 ? 2 : status;
}
