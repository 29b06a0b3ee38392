// Borland debug records for OMF objects: line numbers per source file,
// symbols with their data types and array types, written as comment
// records and LINNUM records by the OMF writer.

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/corelib.h"
#include "core/settings.h"
#include "frontend/expr.h"
#include "output/line_runs.h"
#include "output/name_store.h"
#include "output/obj/obj.h"
#include "output/obj/obj_internal.h"

// Predefined Borland type indices.
inline constexpr uint32_t BORLAND_TYPE_BYTE = 8;
inline constexpr uint32_t BORLAND_TYPE_WORD = 10;
inline constexpr uint32_t BORLAND_TYPE_DWORD = 12;
inline constexpr uint32_t BORLAND_TYPE_FLOAT = 14;
inline constexpr uint32_t BORLAND_TYPE_QWORD = 15;
inline constexpr uint32_t BORLAND_TYPE_TBYTE = 16;
inline constexpr uint32_t BORLAND_TYPE_LABEL = 0x19;
inline constexpr uint32_t BORLAND_FIRST_USER_TYPE = 31;

struct borland_file {
  std::string name;
  line_run_list lines;  // by segment number
};

struct borland_array {
  uint32_t length;
  uint32_t element_type;
};

struct borland_state {
  std::vector<borland_file> files;
  std::unordered_map<std::string, size_t> file_by_name;  // lower-cased
  std::string last_name;  // the file of the previous call, as given
  size_t last_index = 0;
  omf_segment* last_segment = nullptr;  // holder of the last defined symbol
  size_t last_local = 0;
  std::vector<borland_array> arrays;
  uint32_t next_type = BORLAND_FIRST_USER_TYPE;
  // The names of the segments' locals: cleared with them, by the writer's
  // start and end.
  name_store names;
  // -g was given: the lines and locals will be written. Without it only
  // what can fail the run (a name too long for the file) is looked at.
  bool recording = false;
  // The source name the previous call was given, and src_name_changes()
  // then: while both hold, the name is the same text.
  const char* seen_name = nullptr;
  unsigned long seen_changes = 0;
};

static borland_state bs;

void borland_clear() {
  bs.files.clear();
  bs.file_by_name.clear();
  bs.last_name.clear();
  bs.last_index = 0;
  bs.last_segment = nullptr;
  bs.arrays.clear();
  bs.next_type = BORLAND_FIRST_USER_TYPE;
  bs.names.clear();
  bs.recording = false;
  bs.seen_name = nullptr;
}

class borland_debug final : public debug_format {
 public:
  borland_debug() : debug_format("Borland Debug Records", "borland") {}

  void dbg_init(out_format*, void*, FILE*, report_fn) override {
    borland_clear();
    bs.recording = settings.debug_info_wanted != 0;
  }
  void dbg_line(const char* file_name, int32_t line, int32_t segto) override;
  void dbg_symbol(const char* name, int32_t segment, int32_t offset,
                  int is_global, const char* special) override;
  void dbg_directive(const char*, const char*) override {}
  void dbg_type(int32_t type_word) override;
  void dbg_output(int, void*) override {}
  void dbg_finish() override { borland_clear(); }
};

static borland_debug the_borland_debug;

debug_format* borland_debug_format() { return &the_borland_debug; }

// The file record of a file other than the previous call's: found, or
// appended when new (bs.last_index).
[[gnu::noinline]] static void change_file(const char* name) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto found = bs.file_by_name.find(key);
  if (found == bs.file_by_name.end()) {
    obj_check_name(name);
    bs.last_index = bs.files.size();
    bs.files.push_back({name, {}});
    bs.file_by_name.emplace(key, bs.last_index);
  } else {
    bs.last_index = found->second;
  }
  bs.last_name = name;
}

// A line record (-g): appended to the file's runs, or extending the last.
static void record_line(const char* name, bool same_file,
                        int32_t line, int32_t segto) {
  omf_segment* seg = obj_segment_of(segto);
  if (!seg) {
    obj_report()(SEV_PANIC, "lineno directed to nonexistent segment?");
    bs.seen_name = nullptr;  // the name was not taken
    return;
  }
  if (!same_file) change_file(name);
  line_run_list& lines = bs.files[bs.last_index].lines;
  uint32_t position = seg->position;
  if (!lines.empty()) {
    line_run& run = lines.back();
    if (run.segment == segto && run.line == line) {
      uint32_t next = run.offset + run.count * run.step;
      if (run.count == 1) {
        run.step = position - run.offset;
        ++run.count;
        return;
      }
      if (position == next) {
        ++run.count;
        return;
      }
    }
  }
  line_run run;
  run.segment = segto;
  run.line = line;
  run.offset = position;
  lines.push_back(run);
}

void borland_debug::dbg_line(const char* file_name, int32_t line,
                             int32_t segto) {
  if (segto == NO_SEG) return;
  if (!obj_any_segment()) obj_make_default_segment(segto);
  const char* name = file_name ? file_name : "";
  // Calls come in runs from one file: the lookup is needed only on a
  // change, and the text compared only when the source name may have
  // changed since the previous call.
  const unsigned long changes = src_name_changes();
  bool same_file = !bs.files.empty() &&
                   ((file_name && file_name == bs.seen_name && changes == bs.seen_changes) ||
                    std::strcmp(bs.last_name.c_str(), name) == 0);
  if (file_name == src_get_name()) {
    bs.seen_name = file_name;
    bs.seen_changes = changes;
  } else {
    bs.seen_name = nullptr;
  }
  if (bs.recording)
    record_line(name, same_file, line, segto);
  else if (!same_file)
    change_file(name);  // without -g only a new file's name is checked
}

void borland_debug::dbg_symbol(const char* name, int32_t segment,
                               int32_t offset, int is_global, const char*) {
  if (is_global == 3) return;
  if (name[0] == '.' && name[1] == '.' && name[2] != '@') return;
  if (obj_awaiting_name()) return;
  if (segment == NO_SEG || (segment & ABS_FRAME_BIT) || (segment & 1)) return;
  omf_segment* seg = obj_segment_of(segment);
  if (!seg) return;
  // A global name was already refused by the writer in its decorated form.
  if (!is_global) obj_check_name(name);
  if (!bs.recording) return;
  seg->locals.push_back({bs.names.keep(name), static_cast<uint32_t>(offset), BORLAND_TYPE_LABEL});
  bs.last_segment = seg;
  bs.last_local = seg->locals.size() - 1;
}

void borland_debug::dbg_type(int32_t type_word) {
  if (!bs.last_segment) return;
  uint32_t type, element;
  switch (type_word & 0xF8) {
    case DEBUG_TYPE_BYTE: type = BORLAND_TYPE_BYTE; element = 1; break;
    case DEBUG_TYPE_WORD: type = BORLAND_TYPE_WORD; element = 2; break;
    case DEBUG_TYPE_DWORD: type = BORLAND_TYPE_DWORD; element = 4; break;
    case DEBUG_TYPE_FLOAT: type = BORLAND_TYPE_FLOAT; element = 4; break;
    case DEBUG_TYPE_QWORD: type = BORLAND_TYPE_QWORD; element = 8; break;
    case DEBUG_TYPE_TBYTE: type = BORLAND_TYPE_TBYTE; element = 10; break;
    default: type = BORLAND_TYPE_LABEL; element = 0; break;
  }
  uint32_t count = static_cast<uint32_t>(type_word) >> 8;
  if (count > 1) {
    bs.arrays.push_back({count * element, type});
    type = bs.next_type++;
  }
  bs.last_segment->locals[bs.last_local].type = type;
  bs.last_segment = nullptr;
}

// ---------------------------------------------------------------------------
// Records

static void comment_with(std::initializer_list<uint32_t> bytes,
                         std::initializer_list<uint32_t> words,
                         std::initializer_list<uint32_t> tail) {
  omf_record* rec = omf_new(OMF_COMENT, nullptr, nullptr);
  for (uint32_t b : bytes) rec = omf_byte(rec, b);
  for (uint32_t w : words) rec = omf_word(rec, w);
  for (uint32_t b : tail) rec = omf_byte(rec, b);
  omf_commit(rec);
  omf_flush(rec);
  mem_free(rec);
}

void borland_write_types() {
  comment_with({0x40, 0xEA, 0x04, 0x00}, {}, {});
  comment_with({0x40, 0xE3}, {0x18, 6}, {0x2A});
  comment_with({0x40, 0xE3}, {0x19, 0}, {0x24, 0});
  comment_with({0x40, 0xE3}, {0x1A, 0}, {0x24, 1});
  comment_with({0x40, 0xE3}, {0x1B, 0}, {0x23, 0, 0, 0});
  comment_with({0x40, 0xE3}, {0x1C, 0}, {0x23, 0, 4, 0});
  comment_with({0x40, 0xE3}, {0x1D, 0}, {0x23, 0, 1, 0});
  comment_with({0x40, 0xE3}, {0x1E, 0}, {0x23, 0, 5, 0});
  uint32_t index = BORLAND_FIRST_USER_TYPE;
  for (const borland_array& a : bs.arrays)
    comment_with({0x40, 0xE3}, {index++, a.length}, {0x1A, a.element_type});
}

static uint32_t group_index(const omf_segment* seg) {
  return seg->group ? static_cast<uint32_t>(seg->group->index) : 0;
}

static void linnum_header(omf_record* rec) {
  rec = omf_index(rec, rec->parm[0]);
  omf_index(rec, rec->parm[1]);
}

void borland_write_lines() {
  for (const borland_file& file : bs.files) {
    omf_record* rec = omf_new(OMF_COMENT, nullptr, nullptr);
    rec = omf_byte(rec, 0x40);
    rec = omf_byte(rec, 0xE8);
    rec = omf_byte(rec, 0x00);
    rec = omf_name(rec, file.name.c_str());
    rec = omf_dword(rec, 0);
    omf_commit(rec);
    omf_flush(rec);
    mem_free(rec);

    rec = omf_new(OMF_LINNUM, linnum_header, nullptr);
    const omf_segment* current = nullptr;
    file.lines.for_each([&](const line_run& l) {
      if (!current || l.segment != current->segment) {
        omf_flush(rec);
        current = obj_segment_of(l.segment);
        rec->parm[0] = group_index(current);
        rec->parm[1] = static_cast<uint32_t>(current->index);
      }
      for (uint32_t i = 0; i < l.count; ++i) {
        rec = omf_word(rec, static_cast<uint32_t>(l.line));
        rec = omf_x(rec, l.offset + i * l.step);
        omf_commit(rec);
      }
    });
    omf_flush(rec);
    mem_free(rec);
  }
}

// OMF has no 32-bit comment record, so a symbol's offset takes the width of
// its segment's addresses rather than the record's.
static omf_record* symbol_offset(omf_record* rec, const omf_segment* seg, uint32_t offset) {
  return seg->use32 ? omf_dword(rec, offset) : omf_word(rec, offset);
}

static void symbol_header(omf_record* rec) {
  rec = omf_byte(rec, 0x40);
  omf_byte(rec, 0xE6);
}

void borland_write_symbols(const std::vector<omf_segment*>& segments,
                           const omf_segment* entry, uint32_t entry_offset) {
  omf_record* rec = omf_new(OMF_COMENT, symbol_header, nullptr);
  if (entry) {
    rec = omf_name(rec, "start_of_program");
    rec = omf_word(rec, BORLAND_TYPE_LABEL);
    rec = omf_index(rec, group_index(entry));
    rec = omf_index(rec, static_cast<uint32_t>(entry->index));
    rec = symbol_offset(rec, entry, entry_offset);
    omf_commit(rec);
    omf_flush(rec);
  }
  for (const omf_segment* seg : segments)
    for (const borland_local& local : seg->locals) {
      rec = omf_name(rec, local.name);
      rec = omf_word(rec, local.type);
      rec = omf_index(rec, group_index(seg));
      rec = omf_index(rec, static_cast<uint32_t>(seg->index));
      rec = symbol_offset(rec, seg, local.offset);
      omf_commit(rec);
    }
  omf_flush(rec);
  mem_free(rec);
}
