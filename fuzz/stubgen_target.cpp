// stubgen's export scanner over C text; the input is scanned as two files
// in a row (split at the first "@@@ " line) so that state carried from one
// file to the next is exercised too.
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/stubgen/scanner.h"

namespace {
struct counting_listener final : stubgen::scan_listener {
  size_t lines = 0;
  void line_feed() override { ++lines; }
  void declaration(const char* text) override {
    // The declaration buffer is bounded; anything longer is an overrun.
    if (strlen(text) >= stubgen::export_scanner::buffer_size) __builtin_trap();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t split = text.find("\n@@@ ");
  std::string first = split == std::string::npos ? text : text.substr(0, split);
  std::string second = split == std::string::npos ? "" : text.substr(split + 5);
  counting_listener listener;
  stubgen::export_scanner scanner(listener);
  stubgen::string_source a(first);
  if (scanner.scan(a) == stubgen::scan_status::ok) {
    stubgen::string_source b(second);
    scanner.scan(b);
  }
  return 0;
}
