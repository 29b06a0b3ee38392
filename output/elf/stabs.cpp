// STABS for ELF32 objects: the source file, a function record for each
// global code label with its line numbers, and the include files the lines
// come from, in the .stab and .stabstr sections gdb reads.
#include <algorithm>
#include <filesystem>
#include <string>

#include "output/elf/elf_debug.h"

namespace {

inline constexpr uint8_t N_UNDF = 0x00;
inline constexpr uint8_t N_FUN = 0x24;
inline constexpr uint8_t N_SLINE = 0x44;
inline constexpr uint8_t N_SO = 0x64;
inline constexpr uint8_t N_LSYM = 0x80;
inline constexpr uint8_t N_SOL = 0x84;

inline constexpr uint8_t N_STSYM = 0x26;

// The types the function and variable records name: int (1, also the
// functions' type) and one per element kind, numbered in that order.
const char* const base_types[] = {
    "int:t1=r1;-2147483648;2147483647;",
    "char:t2=r2;0;127;",
    "short int:t3=r3;-32768;32767;",
    "float:t4=r1;4;0;",
    "double:t5=r1;8;0;",
    "long double:t6=r1;12;0;",
    "long int:t7=r7;01000000000000000000000;0777777777777777777777;",
};
// byte, word, dword, real4, real8, real10, qword
const int element_type[] = {2, 3, 1, 4, 5, 6, 7};
inline constexpr int FIRST_FREE_TYPE = 8;

class stabs_debug final : public elf_debug_collector {
 public:
  stabs_debug() : elf_debug_collector("ELF stabs debug format", "stabs", 4) {}

 private:
  void build(elf_debug_request& request) override;
};

// One 12-byte entry: string, type, other, description, value.  A value
// that is an address is relocated against its section.
class stab_writer {
 public:
  stab_writer(elf_debug_section& stab, elf_debug_section& stabstr)
      : entries(stab), strings(stabstr) {
    strings.u8(0);
  }
  void add(const std::string& text, uint8_t type, uint16_t desc,
           uint32_t value, int section = -1) {
    uint32_t strx = 0;
    if (!text.empty()) {
      strx = strings.size();
      strings.str(text);
    }
    entries.u32(strx);
    entries.u8(type);
    entries.u8(0);
    entries.u16(desc);
    if (section >= 0)
      entries.reloc(static_cast<uint32_t>(section), value, 4);
    else
      entries.u32(value);
    ++count;
  }
  uint32_t count = 0;
  debug_bytes entries, strings;
};

}  // namespace

void stabs_debug::build(elf_debug_request& request) {
  request.debug.resize(2);
  request.debug[0].name = ".stab";
  request.debug[1].name = ".stabstr";
  stab_writer w(request.debug[0], request.debug[1]);
  // The unit's header entry: its description and value (the number of
  // entries that follow and the string table's size) are patched last.
  w.add(source_name, N_UNDF, 0, 0);
  w.count = 0;

  const std::vector<function> funcs = functions(request);
  int first_section = funcs.empty() ? -1 : static_cast<int>(funcs[0].section);
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  w.add(dir, N_SO, 0, 0, first_section < 0 ? -1 : first_section);
  w.add(source_name, N_SO, 0, 0, first_section < 0 ? -1 : first_section);
  for (const char* type : base_types) w.add(type, N_LSYM, 0, 0);

  // Data labels: file-scope statics at their relocated addresses, arrays
  // typed on the spot.
  int next_type = FIRST_FREE_TYPE;
  for (const variable& v : variables(request)) {
    const int elem = element_type[static_cast<int>(v.type)];
    std::string text = v.sym->name + ":S";
    if (v.count > 1)
      text += std::to_string(next_type++) + "=ar1;0;" +
              std::to_string(v.count - 1) + ";" + std::to_string(elem);
    else
      text += std::to_string(elem);
    w.add(text, N_STSYM, 0, v.sym->offset, static_cast<int>(v.section));
  }

  // Rows before a section's first function: gdb takes line addresses as
  // absolute until the first function record, so they go here, relocated.
  // (Later rows always fall in a function, which spans to the next one.)
  std::string current_file = source_name;
  for (uint32_t i = 0; i < request.sections.size(); ++i) {
    auto it = lines.find(request.sections[i].segment);
    if (!request.sections[i].code || it == lines.end()) continue;
    // Functions come by section, then address.
    auto first = std::lower_bound(
        funcs.begin(), funcs.end(), i,
        [](const function& f, uint32_t section) { return f.section < section; });
    const uint32_t limit =
        first == funcs.end() || first->section != i ? UINT32_MAX : first->start;
    for (const line_row& r : it->second.rows) {
      if (r.offset >= limit) break;
      if (files[r.file] != current_file) {
        current_file = files[r.file];
        w.add(current_file, N_SOL, 0, r.offset, static_cast<int>(i));
      }
      w.add("", N_SLINE, static_cast<uint16_t>(r.line), r.offset,
            static_cast<int>(i));
    }
  }
  for (const function& f : funcs) {
    auto it = lines.find(request.sections[f.section].segment);
    const section_lines* sl = it == lines.end() ? nullptr : &it->second;
    const int section = static_cast<int>(f.section);
    w.add(f.sym->name + ":F1", N_FUN, 0, f.start, section);
    if (sl) {
      // Rows of the function's range; a row that starts before it and
      // runs into it counts from the function's first byte.
      auto row = std::upper_bound(
          sl->rows.begin(), sl->rows.end(), f.start,
          [](uint32_t offset, const line_row& r) { return offset < r.offset; });
      if (row != sl->rows.begin()) --row;
      for (; row != sl->rows.end() && row->offset < f.end; ++row) {
        const uint32_t at = row->offset < f.start ? f.start : row->offset;
        if (files[row->file] != current_file) {
          current_file = files[row->file];
          w.add(current_file, N_SOL, 0, at, section);
        }
        // Line addresses count from the function's start in ELF stabs.
        w.add("", N_SLINE, static_cast<uint16_t>(row->line), at - f.start);
      }
    }
    w.add("", N_FUN, 0, f.end - f.start);
  }

  const uint32_t count = w.count < 0xFFFF ? w.count : 0xFFFF;
  std::vector<uint8_t>& header = request.debug[0].data;
  header[6] = static_cast<uint8_t>(count);
  header[7] = static_cast<uint8_t>(count >> 8);
  w.entries.patch32(8, w.strings.size());
}

debug_format* stabs_debug_format() {
  static stabs_debug stabs;
  return &stabs;
}
