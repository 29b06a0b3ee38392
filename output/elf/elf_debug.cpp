// What the ELF debug formats share: the byte writer for their sections and
// the collection of line rows and labels while the source is assembled.
#include "output/elf/elf_debug.h"

#include <algorithm>
#include <cstring>

#include "core/corelib.h"
#include "core/settings.h"

void debug_bytes::uint(uint64_t v, int n) {
  for (int i = 0; i < n; ++i)
    sec.data.push_back(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

void debug_bytes::uleb(uint64_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    u8(v ? b | 0x80 : b);
  } while (v);
}

void debug_bytes::sleb(int64_t v) {
  for (;;) {
    uint8_t b = v & 0x7F;
    v >>= 7;  // arithmetic: the sign stays
    bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    u8(done ? b : b | 0x80);
    if (done) return;
  }
}

void debug_bytes::str(const std::string& s) {
  sec.data.insert(sec.data.end(), s.begin(), s.end());
  sec.data.push_back(0);
}

void debug_bytes::reloc(uint32_t target, int64_t addend, uint8_t width) {
  sec.relocs.push_back({size(), target, addend, width});
  uint(static_cast<uint64_t>(addend), width);
}

void debug_bytes::patch32(uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) sec.data[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void elf_debug_collector::reset() {
  source_name.clear();
  files.clear();
  lines.clear();
  labels.clear();
  last_file.clear();
  have_line = false;
  file_index.clear();
  label_index.clear();
  typed_label = -1;
}

void elf_debug_collector::dbg_init(out_format*, void*, FILE*, report_fn) {
  reset();
  // Without -g nothing would be written: collect nothing either.
  active = settings.debug_info_wanted != 0;
  source_name = input_name;
}

void elf_debug_collector::dbg_line(const char* file_name, int32_t line,
                                   int32_t segto) {
  if (!active) return;
  if (!file_name) file_name = source_name.c_str();
  if (!have_line || last_file != file_name) {
    last_file = file_name;
    auto [it, added] =
        file_index.emplace(last_file, static_cast<uint32_t>(files.size()));
    if (added) files.push_back(last_file);
    last_file_index = it->second;
  }
  last_line = line;
  last_segment = segto;
  have_line = true;
}

void elf_debug_collector::dbg_output(int kind, void* param) {
  if (kind == ELF_DEBUG_SECTIONS) {
    if (active) build(*static_cast<elf_debug_request*>(param));
    return;
  }
  if (kind != ELF_DEBUG_OUTPUT || !active || !have_line) return;
  const auto& out = *static_cast<const elf_debug_output*>(param);
  if (out.length == 0 || out.segment != last_segment) return;
  section_lines& sl = lines[out.segment];
  // A new row only where the source position changes: macro expansions
  // and TIMES keep the line they were called from.
  if (sl.rows.empty() || sl.rows.back().file != last_file_index ||
      sl.rows.back().line != last_line)
    sl.rows.push_back({out.offset, last_file_index, last_line});
  sl.end = out.offset + out.length;
}

// Special text of a declaration: a type word and then, possibly, a size.
static int64_t declared_size(const char* special) {
  if (!special) return -1;
  const char* p = special;
  while (*p == ' ' || *p == '\t') ++p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return -1;
  int error = 0;
  int32_t n = read_number(p, &error);
  return error || n < 0 ? -1 : n;
}

void elf_debug_collector::dbg_symbol(const char* name, int32_t segment,
                                     int32_t offset, int is_global,
                                     const char* special) {
  typed_label = -1;
  // Labels in sections only: no absolute values, COMMON or the final-pass
  // repetition of declarations.
  if (!active || segment == NO_SEG || (segment & 1) || is_global > 1) return;
  if (name[0] == '.' && name[1] == '.') return;  // macro-local and special
  label l{name, segment, static_cast<uint32_t>(offset), is_global == 1, 0,
          declared_size(special)};
  auto [it, added] = label_index.emplace(l.name, labels.size());
  if (added)
    labels.push_back(std::move(l));
  else
    labels[it->second] = std::move(l);
  typed_label = static_cast<long>(it->second);
}

void elf_debug_collector::dbg_directive(const char*, const char*) {}

// The pass loop sends the type of each line it sizes right after the
// line's label was announced.  Code and empty lines leave the label
// waiting, so that a label on a line of its own takes the data below it.
void elf_debug_collector::dbg_type(int32_t type_word) {
  if (typed_label < 0 || (type_word & 0xFF) == DEBUG_TYPE_CODE) return;
  labels[static_cast<size_t>(typed_label)].type_word = type_word;
  typed_label = -1;
}

void elf_debug_collector::dbg_finish() {
  reset();
  active = false;
}

std::unordered_map<int32_t, uint32_t> elf_debug_collector::section_index(
    const elf_debug_request& request) {
  std::unordered_map<int32_t, uint32_t> index;
  for (size_t i = 0; i < request.sections.size(); ++i)
    index[request.sections[i].segment] = static_cast<uint32_t>(i);
  return index;
}

std::vector<elf_debug_collector::function> elf_debug_collector::functions(
    const elf_debug_request& request) const {
  const auto section_by_segment = section_index(request);
  std::vector<function> out;
  for (const label& l : labels) {
    if (!l.global) continue;
    auto it = section_by_segment.find(l.segment);
    if (it == section_by_segment.end() || !request.sections[it->second].code)
      continue;
    out.push_back({&l, static_cast<uint32_t>(it->second), l.offset, 0});
  }
  std::sort(out.begin(), out.end(), [](const function& a, const function& b) {
    return a.section != b.section ? a.section < b.section : a.start < b.start;
  });
  for (size_t i = 0; i < out.size(); ++i) {
    function& f = out[i];
    uint32_t limit = request.sections[f.section].size;
    if (i + 1 < out.size() && out[i + 1].section == f.section)
      limit = out[i + 1].start;
    f.end = limit;
    if (f.sym->given_size >= 0 &&
        f.start + static_cast<uint64_t>(f.sym->given_size) < limit)
      f.end = f.start + static_cast<uint32_t>(f.sym->given_size);
  }
  // Two labels at one address, or a label at the section's end, span
  // nothing: no function there.
  out.erase(std::remove_if(out.begin(), out.end(),
                           [](const function& f) { return f.end <= f.start; }),
            out.end());
  return out;
}

// Made on first use: the writer's static record takes it while other
// files' statics may not be constructed yet.
debug_format* const* elf32_debug_list() {
  static debug_format* const list[] = {dwarf_debug_format(4),
                                       stabs_debug_format(),
                                       null_debug_format(), nullptr};
  return list;
}

debug_format* const* elf64_debug_list() {
  static debug_format* const list[] = {dwarf_debug_format(8),
                                       stabs_debug_format(),
                                       null_debug_format(), nullptr};
  return list;
}

uint32_t elf_debug_collector::element_size(element e) {
  static const uint8_t sizes[] = {1, 2, 4, 4, 8, 10, 8};
  return sizes[static_cast<int>(e)];
}

elf_debug_collector::element elf_debug_collector::element_of(
    int32_t type_word) {
  switch (type_word & 0xFF) {
    case DEBUG_TYPE_WORD: return element::word;
    case DEBUG_TYPE_DWORD: return element::dword;
    case DEBUG_TYPE_FLOAT: return element::real4;
    case DEBUG_TYPE_QWORD: return element::real8;  // DQ of floats
    case DEBUG_TYPE_QWORD_INT: return element::qword;
    case DEBUG_TYPE_TBYTE: return element::real10;
    default: return element::byte;  // DB, RESB, or no data line
  }
}

std::vector<elf_debug_collector::variable> elf_debug_collector::variables(
    const elf_debug_request& request) const {
  const auto section_by_segment = section_index(request);
  std::vector<variable> out;
  for (const label& l : labels) {
    auto it = section_by_segment.find(l.segment);
    if (it != section_by_segment.end() && !request.sections[it->second].code)
      out.push_back({&l, it->second, element_of(l.type_word), 0});
  }
  std::sort(out.begin(), out.end(), [](const variable& a, const variable& b) {
    return a.section != b.section ? a.section < b.section
                                  : a.sym->offset < b.sym->offset;
  });
  for (size_t i = 0; i < out.size(); ++i) {
    variable& v = out[i];
    uint32_t next = request.sections[v.section].size;
    if (i + 1 < out.size() && out[i + 1].section == v.section)
      next = out[i + 1].sym->offset;
    uint32_t span = next > v.sym->offset ? next - v.sym->offset : 0;
    v.count = span / element_size(v.type);
    if (v.count == 0) v.count = 1;
  }
  return out;
}
