// An output format and a debug format that only record the symbols they are
// told about, and a report function that records every diagnostic.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "output/formats.h"

// Captures symbol announcements and diagnostics so that tests can compare them as lists of short
// strings. The output and debug formats turn each symbol call into a recorded_symbol, while their
// other overrides do nothing or return a trivial value. All recording_format objects share one
// global debug recorder, so a test calls clear() to avoid seeing symbols left by an earlier one.
struct recorded_symbol {
  std::string name;
  int32_t segment;
  int32_t offset;
  int is_global;
  std::string special;  // "-" for none
  // The caller's pointer, kept beside the copy in name; comparing the two later shows whether the
  // caller's storage still holds the text.
  const char* name_ptr;

  // "name seg off global special": compact enough to compare whole lists.
  std::string dump() const {
    // Symbol foo in segment 0 at offset 1, not global and without special text, gives "foo 0 1 0
    // -".
    return name + " " + std::to_string(segment) + " " +
           std::to_string(offset) + " " + std::to_string(is_global) + " " +
           special;
  }
};

inline std::vector<std::string> dumps(const std::vector<recorded_symbol>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(s.dump());
  return out;
}

struct recording_debug final : debug_format {
  std::vector<recorded_symbol> symbols;
  recording_debug() : debug_format("recording debug", "rec") {}
  void dbg_init(out_format*, void*, FILE*, report_fn) override {}
  void dbg_line(const char*, int32_t, int32_t) override {}
  void dbg_symbol(const char* name, int32_t segment, int32_t offset,
                  int is_global, const char* special) override {
    // A null special must be replaced, since a std::string cannot be built from a null pointer.
    symbols.push_back(
        {name, segment, offset, is_global, special ? special : "-", name});
  }
  void dbg_directive(const char*, const char*) override {}
  void dbg_type(int32_t) override {}
  void dbg_output(int, void*) override {}
  void dbg_finish() override {}
};

inline recording_debug the_recording_debug;
inline debug_format* const recording_debug_list[] = {&the_recording_debug,
                                                     nullptr};

struct recording_format final : out_format {
  std::vector<recorded_symbol> symbols;
  recording_format()
      : out_format("recording format", "rec", recording_debug_list, nullptr) {}
  recording_debug& debug() { return the_recording_debug; }
  // Empties both symbol lists but leaves reports alone, which tests clear separately.
  void clear() {
    symbols.clear();
    the_recording_debug.symbols.clear();
  }
  void fmt_init(FILE*, report_fn, define_symbol_fn, evaluator_fn) override {}
  int fmt_option(int, char**) override { return 0; }
  void fmt_output(int32_t, const void*, uint32_t, int32_t, int32_t) override {}
  void fmt_symbol(const char* name, int32_t segment, int32_t offset,
                  int is_global, const char* special) override {
    symbols.push_back(
        {name, segment, offset, is_global, special ? special : "-", name});
  }
  int32_t fmt_section(char*, int, int*) override { return 0; }
  int32_t fmt_base_segment(int32_t segment) override { return segment; }
  int fmt_directive(char*, char*, int) override { return 0; }
  void fmt_output_name(const char*, char*, report_fn) override {}
  void fmt_finish(int) override {}
};

// Every report as "<severity flags in hex>:<text>".
inline std::vector<std::string> reports;

// Flags 1 with text "x" is stored as "1:x"; text beyond 511 characters is cut off by vsnprintf.
inline void record_report(int flags, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char head[16];
  std::snprintf(head, sizeof head, "%x:", flags);
  reports.push_back(std::string(head) + text);
}
