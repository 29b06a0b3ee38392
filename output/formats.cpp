// The output format registry: lookup by keyword and the -hf / -y lists.
#include "output/formats.h"

#include <cstring>

#include "output/aout/aout.h"
#include "output/as86/as86.h"
#include "output/bin/bin.h"
#include "output/coff/coff.h"
#include "output/elf/elf.h"
#include "output/ieee/ieee.h"
#include "output/klx/klx.h"
#include "output/obj/obj.h"

// The registry in its fixed order (visible through -hf); bin is the
// default.
static out_format* const* registry() {
  static out_format* const formats[] = {
      bin_output_format(),  aout_output_format(),  aoutb_output_format(), coff_output_format(),
      elf_output_format(),  as86_output_format(),  obj_output_format(),   win32_output_format(),
      klx_output_format(),  ieee_output_format(),  elf64_output_format(),
      win64_output_format(), nullptr,
  };
  return formats;
}

static int format_count = 0;

out_format* formats_init(report_fn report) {
  out_format* const* formats = registry();
  format_count = 0;
  while (formats[format_count]) ++format_count;
  if (format_count == 0) {
    report(SEV_PANIC | DIAG_NO_POSITION,
           "No output drivers given at compile time");
    vekt_exit(3);
  }
  // A fresh start: every format's debug choice back to its default.
  for (int i = 0; i < format_count; ++i)
    formats[i]->current_debug = formats[i]->debug_formats[0];
  return formats[0];
}

out_format* find_format(const char* keyword) {
  // elf32 names the 32-bit class beside elf64; the format stays `elf'.
  if (strcmp(keyword, "elf32") == 0) keyword = "elf";
  for (out_format* const* f = registry(); *f; ++f)
    if (strcmp((*f)->keyword, keyword) == 0) return *f;
  return nullptr;
}

debug_format* find_debug_format(out_format* ofmt, const char* keyword) {
  for (debug_format* const* d = ofmt->debug_formats; *d; ++d)
    if (strcmp((*d)->keyword, keyword) == 0) return *d;
  return nullptr;
}

void list_formats(out_format* marked, FILE* stream) {
  for (out_format* const* f = registry(); *f; ++f)
    fprintf(stream, "  %c %-10s%s\n", *f == marked ? '*' : ' ', (*f)->keyword,
            (*f)->long_name);
}

void list_debug_formats(out_format* ofmt, FILE* stream) {
  for (debug_format* const* d = ofmt->debug_formats; *d; ++d)
    fprintf(stream, "  %c %-10s%s\n", *d == ofmt->current_debug ? '*' : ' ',
            (*d)->keyword, (*d)->long_name);
}

bool format_holds_long_mode(const out_format* ofmt) {
  // A flat image has no headers or relocation records to widen.
  static const char* const long_mode_formats[] = {"bin", "elf64", "win64"};
  for (const char* keyword : long_mode_formats)
    if (std::strcmp(ofmt->keyword, keyword) == 0) return true;
  return false;
}
