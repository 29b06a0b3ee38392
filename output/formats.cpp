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

// A format whose writer is not part of this build yet.  It is listed and
// selectable like any other, so the option handling and -hf behave as they
// will, but assembling into it is refused before anything is written.
class pending_format final : public out_format {
 public:
  pending_format(const char* long_name_, const char* keyword_,
                 debug_format* const* debug_formats_, const char* extension)
      : out_format(long_name_, keyword_, debug_formats_, nullptr),
        extension_(extension) {}

  void fmt_init(FILE*, report_fn report, define_symbol_fn,
                evaluator_fn) override {
    report(SEV_FATAL | DIAG_NO_POSITION,
           "output format `%s' is not supported yet", keyword);
    vekt_exit(1);
  }
  int fmt_option(int, char**) override { return 0; }
  void fmt_output(int32_t, const void*, uint32_t, int32_t, int32_t) override {}
  void fmt_symbol(const char*, int32_t, int32_t, int, const char*) override {}
  int32_t fmt_section(char*, int, int* bits_ref) override {
    if (bits_ref) *bits_ref = 16;
    return -1;
  }
  int32_t fmt_base_segment(int32_t segment) override { return segment; }
  int fmt_directive(char*, char*, int) override { return 0; }
  void fmt_output_name(const char* in_name, char* out_name,
                       report_fn report) override {
    set_output_extension(in_name, out_name, extension_, report);
  }
  void fmt_finish(int) override {}

 private:
  const char* extension_;
};

// Debug formats of writers not built yet: listed by -y, selectable by -F.
class pending_debug final : public debug_format {
 public:
  pending_debug(const char* long_name_, const char* keyword_)
      : debug_format(long_name_, keyword_) {}
  void dbg_init(out_format*, void*, FILE*, report_fn) override {}
  void dbg_line(const char*, int32_t, int32_t) override {}
  void dbg_symbol(const char*, int32_t, int32_t, int, const char*) override {}
  void dbg_directive(const char*, const char*) override {}
  void dbg_type(int32_t) override {}
  void dbg_output(int, void*) override {}
  void dbg_finish() override {}
};

static pending_debug pending_borland("Borland Debug Records", "borland");
static debug_format* const pending_obj_debug[] = {&pending_borland,
                                                  null_debug_list[0], nullptr};

static pending_format pending_obj("MS-DOS 16-bit/32-bit OMF object files",
                                  "obj", pending_obj_debug, ".obj");

// The registry in its fixed order (visible through -hf); bin is the
// default.  A writer replaces its pending entry with its own accessor.
static out_format* const* registry() {
  static out_format* const formats[] = {
      bin_output_format(),  aout_output_format(),  aoutb_output_format(), coff_output_format(),
      elf_output_format(),  as86_output_format(),  obj_output_format(),   win32_output_format(),
      klx_output_format(),  ieee_output_format(),  nullptr,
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
