// The IEEE-695 writer's state, shared with the LADsoft debug format, which
// keeps its source files, locals and array types here so that fmt_finish
// can write them between the format's own records.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/byte_spool.h"
#include "output/ieee/ieee.h"
#include "output/line_runs.h"
#include "output/name_store.h"

enum ieee_fixup_kind {
  IEEE_FIX_SEG = 0,
  IEEE_FIX_REL = 1,
  IEEE_FIX_OFS = 2,
  IEEE_FIX_EXT = 3,
  IEEE_FIX_WRT = 4,
  IEEE_FIX_EXTREL = 5,
  IEEE_FIX_EXTWRT = 6,
  IEEE_FIX_EXTSEG = 7,
};

struct ieee_fixup {
  ieee_fixup_kind kind;
  uint32_t width;
  int32_t id1;  // section index, external number, or frame number (below)
  int32_t id2;
  uint32_t position;
  int32_t value;
  // id1 is an absolute frame number rather than a section index; a flag of
  // its own, so that frame 0 is not taken for a section.
  bool id1_frame;
};

// A public, absolute public or LADsoft local.
struct ieee_symbol {
  const char* name;  // in the writer's names
  int32_t offset;
  int32_t section_index;  // the section's index; an absolute public's frame
  int32_t type;
};

struct ieee_section {
  std::string name;
  int32_t segment;
  int32_t index;
  uint32_t position;
  uint32_t align;  // or IEEE_ABSOLUTE_ALIGN + frame
  int combine;
  bool use32;
  byte_spool::stream bytes;  // every offset, fixup fields as zero placeholders
  // A deque grows without copying what it holds: with -g there is a fixup
  // for every line record.
  std::deque<ieee_fixup> fixups;
  std::vector<ieee_symbol*> publics;
  std::vector<ieee_symbol*> locals;
};

inline constexpr uint32_t IEEE_ABSOLUTE_ALIGN = 0x40000000u;

class ieee_format final : public out_format {
 public:
  ieee_format();
  // A run that ends in errors never reaches fmt_finish: what it collected
  // is freed with the format at exit.
  ~ieee_format() { release(); }

  void fmt_init(FILE* out_file, report_fn report,
                define_symbol_fn define_symbol,
                evaluator_fn evaluator) override;
  int fmt_option(int kind, char** text_ref) override;
  void fmt_output(int32_t segto, const void* data, uint32_t type,
                  int32_t segment, int32_t wrt) override;
  void fmt_symbol(const char* name, int32_t segment, int32_t offset,
                  int is_global, const char* special) override;
  int32_t fmt_section(char* name, int pass, int* bits_ref) override;
  int32_t fmt_base_segment(int32_t segment) override;
  int fmt_directive(char* name, char* value, int pass) override;
  void fmt_output_name(const char* in_name, char* out_name,
                       report_fn report) override;
  void fmt_finish(int debug_info) override;
  bool fmt_joins_rawdata(int32_t segto) const override;

  // The LADsoft debug format's operations on this state.
  // records: -g was given, so lines and locals will be written.
  void ladsoft_init(bool records);
  void ladsoft_line(const char* file_name, int32_t line, int32_t segment);
  void ladsoft_symbol(const char* name, int32_t segment, int32_t offset,
                      int is_global);
  void ladsoft_type(int32_t type_word);
  void ladsoft_release();

 private:
  struct array_type {
    int32_t count;
    int32_t element_type;
  };

  ieee_section* section_of(int32_t segment) const;
  // The last section found: output calls come in long runs to one section.
  mutable ieee_section* last_section = nullptr;
  int32_t external_of(int32_t segment) const;
  ieee_section* create_section(const std::string& name, int bits,
                               const std::vector<std::string>& words);
  void name_section(ieee_section& s);
  void attach_pending(ieee_section& s);
  ieee_section* default_section(const char* panic_text, int32_t segment);
  void append(ieee_section& s, const void* bytes, uint32_t n);
  void output_field(ieee_section& s, int32_t target, int32_t wrt,
                    uint32_t width, bool relative, int32_t value);
  bool write_fixup(int32_t target, int32_t wrt, ieee_section& s,
                   uint32_t width, bool relative, int32_t value);
  bool name_fits(const char* name);

  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes n characters of a record line, adding them to the checksum.
  void emit(const char* text, size_t n);
  void checksum();
  // Room for n more characters of text (n at most TEXT_BUFFER).
  char* text_room(size_t n);
  void flush_text();
  std::string shown(const std::string& name) const;
  // Writes the expression of a fixup at p; returns its end.
  char* fixup_expression(const ieee_fixup& f, char* p) const;
  bool written(const ieee_section& s, bool debug) const;
  void write_type(char record, int32_t number, int32_t type);
  void write_name(char record, uint32_t number, const std::string& name);
  void write_address(char record, uint32_t number, int32_t section, int32_t offset);

  void write_header(bool debug);
  void write_sections(bool debug);
  void write_entry_point();
  void write_publics(bool debug);
  void write_externals();
  void write_array_types();
  void write_locals();
  void write_contents(bool debug);
  struct section_window {
    unsigned char bytes[1 << 16];
    uint32_t at = 0, have = 0;
    uint32_t left = 0;  // bytes of the section not read from the spool yet
  };
  // The next n bytes (n at most a data block) of the section.
  const unsigned char* take_bytes(section_window& w, ieee_section& s, uint32_t n);
  void write_data(ieee_section& s);
  void release();

  FILE* out = nullptr;
  report_fn report = nullptr;
  define_symbol_fn define = nullptr;

  std::vector<ieee_section*> sections;
  byte_spool spool;  // the bytes of every section
  std::unordered_map<int32_t, ieee_section*> section_by_segment;
  std::unordered_map<std::string, ieee_section*> section_by_name;
  bool any_segment = false;
  bool other_section_made = false;
  int32_t ieee_default_segment = NO_SEG;
  ieee_section* awaiting_name = nullptr;
  ieee_section* line_section = nullptr;  // the debug format's "??LINE"

  // Symbols live here so that the lists and the type target can point at
  // them; a deque never moves what it holds.
  std::deque<ieee_symbol> symbol_store;
  name_store names;  // theirs
  std::vector<ieee_symbol*> abs_publics;
  // Publics and locals of the default segment announced before any section
  // holds that segment number; they join the section that takes it.
  std::vector<ieee_symbol*> pending_publics;
  std::vector<ieee_symbol*> pending_locals;
  ieee_symbol* type_target = nullptr;

  std::vector<std::string> externals;
  raa* external_by_half_segment = nullptr;  // segment / 2 -> external number

  int32_t entry_segment = NO_SEG;
  int32_t entry_offset = 0;
  bool uppercase = false;
  uint32_t ieee_checksum = 0;
  // The records' text waits here and goes to the file in large writes: a
  // large object is millions of short data lines.
  static constexpr size_t TEXT_BUFFER = size_t{1} << 16;
  char text_buffer[TEXT_BUFFER];
  size_t text_used = 0;
  std::string module_name;

  std::vector<std::string> source_files;
  std::unordered_map<std::string, int32_t> source_index;  // lower-cased name
  std::string last_source;  // the file of the previous line record, as given
  int32_t last_source_index = -1;
  std::vector<array_type> array_types;
  // Without -g only what changes the file or the messages is kept.
  bool ladsoft_records = false;

  // Line records (made only with -g) wait as runs, and become "??LINE"
  // bytes and fixups at the end, or before anything else goes into
  // "??LINE", so the order stays.
  line_run_list line_runs;
  void line_runs_flush();
};
