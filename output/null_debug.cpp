// The null debug format: offered by every output format, does nothing.
#include "output/formats.h"

// Accepts the whole debug interface with empty bodies, so a format can announce lines and symbols
// without testing whether debug output is wanted.
class null_debug final : public debug_format {
 public:
  null_debug() : debug_format("Null debug format", "null") {}
  void dbg_init(out_format*, void*, FILE*, report_fn) override {}
  void dbg_line(const char*, int32_t, int32_t) override {}
  void dbg_symbol(const char*, int32_t, int32_t, int, const char*) override {}
  void dbg_directive(const char*, const char*) override {}
  void dbg_type(int32_t) override {}
  void dbg_output(int, void*) override {}
  void dbg_finish() override {}
};

static null_debug null_debug_instance;

debug_format* null_debug_format() { return &null_debug_instance; }

// The entries are address constants, so other files' initialisers can already read them.
debug_format* const null_debug_list[] = {&null_debug_instance, nullptr};
