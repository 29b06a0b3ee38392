// Runs a short source through the real pass loop (plain line source, parser,
// evaluator, symbol table, encoder) into a recording output format.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/passes.h"
#include "driver/plain_source.h"
#include "encoder_fixture.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"

inline recording_format source_format;

// Parses "8B 46 00 90*3" into bytes.
inline std::vector<uint8_t> hex_bytes(const char* text) {
  std::vector<uint8_t> out;
  const char* p = text;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    char* end = nullptr;
    const unsigned long byte = strtoul(p, &end, 16);
    p = end;
    unsigned long repeat = 1;
    if (*p == '*') repeat = strtoul(p + 1, const_cast<char**>(&p), 10);
    out.insert(out.end(), repeat, static_cast<uint8_t>(byte));
  }
  return out;
}

inline std::string temp_path(const char* name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/vekt_enc_" +
         std::to_string(getpid()) + "_" + name;
}

// Assembles source with the given optimisation level; the recorded calls
// are in source_format and the reports in `reports`.
inline void run_source(const std::string& source, int optimize) {
  const std::string path = temp_path("case.asm");
  FILE* f = fopen(path.c_str(), "w");
  fputs(source.c_str(), f);
  fputc('\n', f);
  fclose(f);

  reset_encoder_test();
  settings.optimize_level = optimize;
  source_format.calls.clear();
  source_format.base_queries.clear();
  source_format.section_names.clear();
  source_format.section_segments.clear();
  seg_reset();
  symtab_open();
  eval_set_external_test(symbol_is_external);
  pass_inputs in{plain_source(), &source_format, record_report, nullptr};
  run_assembly_passes(path.c_str(), in);
  symtab_close();
  line_scan_reset();
  remove(path.c_str());
}
