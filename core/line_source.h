// Where source lines come from: the macro preprocessor or the plain source.
#pragma once

#include <cstddef>

#include "core/diagnostics.h"
#include "core/evaluator_interface.h"

struct listing_interface;

// The longest logical source line either source reads (continuations
// included): a file without line ends, such as a device of endless zeros,
// must end with an error rather than fill the memory.  Tokens take about 25
// times a line's bytes, so this is also what one line may cost.
inline constexpr size_t SOURCE_LINE_MAX = size_t{64} << 20;
inline constexpr const char* SOURCE_LINE_TOO_LONG = "source line exceeds 64 MB";

struct line_source {
  // pass: 0 dependency run, 1 non-final assembly pass, 2 final pass or
  // preprocess-only run.
  virtual void reset(const char* file_name, int pass, report_fn report,
                     evaluator_fn evaluator, listing_interface* listing) = 0;
  // Next line without its line end, or null at the end of the source.  The
  // text belongs to the source and stays valid (and writable) until the
  // next call of any of these: no line costs an allocation of its own.
  virtual char* next_line() = 0;
  // 1 after each non-final assembly pass; 0 once at the very end.
  virtual void cleanup(int pass) = 0;

 protected:
  ~line_source() = default;
};
