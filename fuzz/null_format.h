// An output format that accepts everything and keeps nothing, for targets
// that drive the front end and the encoder without a real writer.
#pragma once

#include "output/formats.h"

struct null_output_format final : out_format {
  null_output_format() : out_format("fuzzing sink", "sink", null_debug_list, nullptr) {}
  void fmt_init(FILE*, report_fn, define_symbol_fn, evaluator_fn) override {}
  int fmt_option(int, char**) override { return 0; }
  void fmt_output(int32_t, const void*, uint32_t, int32_t, int32_t) override {}
  void fmt_symbol(const char*, int32_t, int32_t, int, const char*) override {}
  int32_t fmt_section(char*, int, int* bits_ref) override {
    if (bits_ref) *bits_ref = 16;
    return 0;
  }
  int32_t fmt_base_segment(int32_t segment) override { return segment; }
  int fmt_directive(char*, char*, int) override { return 0; }
  void fmt_output_name(const char*, char* out_name, report_fn) override { out_name[0] = 0; }
  void fmt_finish(int) override {}
};
