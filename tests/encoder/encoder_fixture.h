// Collaborators for encoder tests: a report function that keeps what it is
// told, an output format, a debug format and a listing that record every call
// (in one shared event order), and builders for operands and instructions.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "encoder/program.h"
#include "frontend/parser.h"
#include "listing/listing.h"
#include "output/formats.h"

struct report_entry {
  int flags;
  std::string text;
};

inline std::vector<report_entry> reports;

// Panics and fatal errors end the process as the real report does; death
// tests match the text on standard error.
inline void record_report(int flags, const char* format, ...) {
  // As the real report: final-pass repeats of early warnings are dropped,
  // and an error fails the run.
  if ((flags & DIAG_SKIP_FINAL) && pass_stage == 2) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  const int severity = flags & SEV_MASK;
  if (severity == SEV_PANIC || severity == SEV_FATAL) {
    fprintf(stderr, "%s: %s\n", severity == SEV_PANIC ? "panic" : "fatal",
            buffer);
    fflush(stderr);
    _exit(3);
  }
  if (severity == SEV_ERROR) settings.errors_seen = 1;
  reports.push_back({flags, buffer});
}

inline std::vector<std::string> reports_of(int severity) {
  std::vector<std::string> out;
  for (const report_entry& r : reports) {
    if ((r.flags & SEV_MASK) == severity) out.push_back(r.text);
  }
  return out;
}

// Order of calls across listing, debug format and output format.
inline std::vector<std::string> events;

struct out_call {
  int32_t segto;
  uint32_t type;
  int32_t segment;
  int32_t wrt;
  std::vector<uint8_t> data;  // raw bytes, or the 4-byte value of an address
  uint32_t kind() const { return type & OUT_KIND_MASK; }
  uint32_t length() const { return type & OUT_LEN_MASK; }
  int32_t value() const {
    int32_t v = 0;
    memcpy(&v, data.data(), data.size() < 4 ? data.size() : 4);
    return v;
  }
};

struct recording_debug final : debug_format {
  struct line_call {
    std::string name;
    bool has_name;
    int32_t line;
    int32_t segto;
  };
  std::vector<line_call> lines;

  recording_debug() : debug_format("recording", "rec") {}
  void dbg_init(out_format*, void*, FILE*, report_fn) override {}
  void dbg_line(const char* file_name, int32_t line, int32_t segto) override {
    lines.push_back({file_name ? file_name : "", file_name != nullptr, line,
                     segto});
    events.push_back("dbg");
  }
  void dbg_symbol(const char*, int32_t, int32_t, int, const char*) override {}
  void dbg_directive(const char*, const char*) override {}
  void dbg_type(int32_t) override {}
  void dbg_output(int, void*) override {}
  void dbg_finish() override {}
};

inline recording_debug test_debug;
inline debug_format* const test_debug_list[] = {&test_debug, nullptr};

struct recording_format final : out_format {
  std::vector<out_call> calls;
  std::vector<int32_t> base_queries;
  bool joins = false;  // what fmt_joins_rawdata answers

  recording_format()
      : out_format("recording format", "rec", test_debug_list, nullptr) {}
  void fmt_init(FILE*, report_fn, define_symbol_fn, evaluator_fn) override {}
  int fmt_option(int, char**) override { return 0; }
  void fmt_output(int32_t segto, const void* data, uint32_t type,
                  int32_t segment, int32_t wrt) override {
    out_call c{segto, type, segment, wrt, {}};
    const uint32_t kind = type & OUT_KIND_MASK;
    if (kind == OUT_RAWDATA) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      c.data.assign(p, p + (type & OUT_LEN_MASK));
    } else if (kind != OUT_RESV) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      c.data.assign(p, p + 4);
    }
    calls.push_back(c);
    events.push_back("out");
  }
  void fmt_symbol(const char*, int32_t, int32_t, int, const char*) override {}
  bool fmt_joins_rawdata(int32_t) const override { return joins; }
  // Sections by name (the first word), numbered as they first appear.
  std::vector<std::string> section_names;
  std::vector<int32_t> section_segments;
  int32_t fmt_section(char* name, int, int* bits_ref) override {
    std::string key = ".text";
    if (name) {
      key = name;
      key = key.substr(0, key.find_first_of(" \t"));
    } else if (bits_ref) {
      *bits_ref = 16;
    }
    for (size_t i = 0; i < section_names.size(); i++) {
      if (section_names[i] == key) return section_segments[i];
    }
    section_names.push_back(key);
    section_segments.push_back(seg_alloc());
    return section_segments.back();
  }
  // Distinguishable from its argument, so a test can see it was asked.
  int32_t fmt_base_segment(int32_t segment) override {
    base_queries.push_back(segment);
    return segment + 1000;
  }
  int fmt_directive(char*, char*, int) override { return 0; }
  void fmt_output_name(const char*, char*, report_fn) override {}
  void fmt_finish(int) override {}

  // The bytes of the image: raw data, and address fields as their values
  // (little-endian, width from the kind or the length).
  std::vector<uint8_t> image() const {
    std::vector<uint8_t> out;
    for (const out_call& c : calls) {
      size_t n = 0;
      switch (c.kind()) {
        case OUT_RAWDATA: out.insert(out.end(), c.data.begin(), c.data.end()); continue;
        case OUT_ADDR: n = c.length(); break;
        case OUT_REL2ADR: n = 2; break;
        case OUT_REL4ADR: n = 4; break;
        case OUT_RESV: continue;  // see emitted_size
      }
      for (size_t i = 0; i < n; i++) out.push_back(c.data[i]);
    }
    return out;
  }
  // Bytes the calls occupy, reservations included.
  int64_t emitted_size() const {
    int64_t n = 0;
    for (const out_call& c : calls) {
      switch (c.kind()) {
        case OUT_REL2ADR: n += 2; break;
        case OUT_REL4ADR: n += 4; break;
        default: n += c.length(); break;
      }
    }
    return n;
  }
};

struct recording_listing final : listing_interface {
  struct bytes_call {
    int32_t offset;
    uint32_t type;
    std::vector<uint8_t> data;
    bool null_data;
  };
  std::vector<bytes_call> bytes;
  std::vector<std::string> levels;  // "up 5", "down 4", ...

  void listing_open(const char*, report_fn) override {}
  void listing_close() override {}
  void listing_bytes(int32_t offset, const void* data, uint32_t type) override {
    bytes_call c{offset, type, {}, data == nullptr};
    const uint32_t kind = type & OUT_KIND_MASK;
    if (data) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      const size_t n = kind == OUT_RAWDATA ? (type & OUT_LEN_MASK) : 4;
      c.data.assign(p, p + n);
    }
    bytes.push_back(c);
    events.push_back("list");
  }
  void listing_source_line(int, const char*) override {}
  void listing_level_up(int kind) override {
    levels.push_back("up " + std::to_string(kind));
    events.push_back("up");
  }
  void listing_level_down(int kind) override {
    levels.push_back("down " + std::to_string(kind));
    events.push_back("down");
  }
};

// Operand builders.  Register numbers follow the scanner's register table.
inline operand blank_operand() {
  operand op{};
  op.base_reg = -1;
  op.index_reg = -1;
  op.segment = NO_SEG;
  op.wrt = NO_SEG;
  return op;
}

inline operand mem_operand(int base, int index = -1, int scale = 0,
                           int32_t disp = 0) {
  operand op = blank_operand();
  op.type = OT_MEMORY;
  if (base <= 0 && (index <= 0 || scale == 0)) op.type |= OT_MEM_OFFS;
  op.base_reg = base;
  op.index_reg = index;
  op.scale = index > 0 ? scale : 0;
  op.offset = disp;
  return op;
}

inline operand imm_operand(int32_t value, int32_t segment = NO_SEG) {
  operand op = blank_operand();
  op.type = OT_IMM;
  op.offset = value;
  op.segment = segment;
  return op;
}

inline instruction blank_instruction(int mnemonic = 0) {
  instruction ins{};
  ins.mnemonic = mnemonic;
  ins.times = 1;
  ins.cond_index = 0;
  for (operand& op : ins.operands) op = blank_operand();
  return ins;
}

// Puts every collaborator back to a known state before a test.
inline void reset_encoder_test(recording_format* ofmt = nullptr,
                               listing_interface* listing = nullptr) {
  reports.clear();
  events.clear();
  test_debug.lines.clear();
  settings_reset();
  pass_stage = 2;
  encoder_current.report = record_report;
  encoder_current.cpu_level = 0x0F000000;
  encoder_current.ofmt = ofmt;
  encoder_current.listing = listing;
}
