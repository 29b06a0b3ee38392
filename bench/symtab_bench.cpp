// Symbol-table scaling: defines N distinct labels (each followed by a local
// label), then looks every one up, for growing N.  Linear storage shows as a
// flat time per name.  Usage: symtab_bench [max_count]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/passes.h"
#include "frontend/symtab.h"

static void quiet_report(int, const char*, ...) {}

int main(int argc, char** argv) {
  long max_count = argc > 1 ? std::atol(argv[1]) : 1000000;
  pass_stage = 2;  // record only: no output format to announce to
  for (long count = 62500; count <= max_count; count *= 2) {
    std::vector<std::string> names;
    names.reserve(count);
    for (long i = 0; i < count; i++) names.push_back("label_" + std::to_string(i));
    auto start = std::chrono::steady_clock::now();
    symtab_open();
    for (long i = 0; i < count; i++) {
      symbol_define(names[i].c_str(), 0, static_cast<int32_t>(i), nullptr, 1, 0,
                    nullptr, quiet_report);
      symbol_define(".local", 0, static_cast<int32_t>(i), nullptr, 1, 0,
                    nullptr, quiet_report);
    }
    long found = 0;
    for (long i = 0; i < count; i++) {
      int32_t segment, offset;
      found += symbol_value(names[i].c_str(), &segment, &offset);
    }
    symtab_close();
    double ms = std::chrono::duration<double, std::milli>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    std::printf("%8ld labels (+%ld local): %8.1f ms, %6.1f ns per name%s\n",
                count, count, ms, ms * 1e6 / (3.0 * count),
                found == count ? "" : "  LOOKUP MISSED");
  }
  return 0;
}
