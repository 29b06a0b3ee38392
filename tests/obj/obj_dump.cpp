// obj_dump [--no-data] FILE: the test-side OMF reader's dump of FILE on
// standard output; a malformed file is reported on standard error (status 1).

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/obj/omf_reader.h"

int main(int argc, char** argv) {
  omf_dump_options options;
  const char* path = nullptr;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-data") == 0) {
      options.data = false;
    } else {
      path = argv[i];
      ++files;
    }
  }
  if (files != 1) {
    std::fprintf(stderr, "usage: obj_dump [--no-data] FILE\n");
    return 2;
  }
  bool ok = false;
  std::vector<uint8_t> bytes = read_binary_file(path, &ok);
  if (!ok) {
    std::fprintf(stderr, "obj_dump: cannot read `%s'\n", path);
    return 2;
  }
  std::string dump, error;
  bool good = omf_dump(bytes, options, dump, error);
  std::fputs(dump.c_str(), stdout);
  if (!good) {
    std::fprintf(stderr, "obj_dump: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
