// glossgen's extractor over one C file, and its response-file expansion
// over the same text used as a response file.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tools/glossgen/extractor.h"
#include "tools/glossgen/response_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || fuzz_names_device(data, size)) return 0;
  static const char* const names[] = {"in.c", "in.h", "in.txt", "IN.C"};
  const char* name = names[data[0] & 3];
  fuzz_write_files(data + 1, size - 1, name);
  glossgen::extract_file(name, fuzz_report_stream());
  if (data[0] & 4) {
    std::vector<std::string> out;
    std::string error_arg;
    glossgen::expand_response_files({"first", std::string("@") + name, "last"}, out, error_arg);
  }
  return 0;
}
