// DWARF 3 for ELF objects: one compile unit with a subprogram per global
// code label and a variable per data label, the line table, the address
// ranges and the abbreviations they use.
#include <algorithm>
#include <filesystem>
#include <map>

#include "output/elf/elf_debug.h"

namespace {

// Tags, attributes and forms used here.
enum : uint32_t {
  DW_TAG_array_type = 0x01,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_base_type = 0x24,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_subrange_type = 0x21,
  DW_TAG_variable = 0x34,
};
enum : uint32_t {
  DW_AT_location = 0x02,
  DW_AT_name = 0x03,
  DW_AT_byte_size = 0x0b,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_comp_dir = 0x1b,
  DW_AT_producer = 0x25,
  DW_AT_upper_bound = 0x2f,
  DW_AT_encoding = 0x3e,
  DW_AT_external = 0x3f,
  DW_AT_type = 0x49,
  DW_AT_ranges = 0x55,
};
enum : uint32_t {
  DW_FORM_addr = 0x01,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_data2 = 0x05,
  // DWARF 3 has no separate form for section offsets, so data4 carries both the plain upper bound
  // and the offsets into .debug_line and .debug_ranges.
  DW_FORM_data4 = 0x06,
  DW_FORM_string = 0x08,
  DW_FORM_flag = 0x0c,
  DW_FORM_ref4 = 0x13,
};
inline constexpr uint32_t DW_LANG_Mips_Assembler = 0x8001;
inline constexpr uint8_t DW_OP_addr = 0x03;
inline constexpr uint8_t DW_ATE_float = 0x04;
inline constexpr uint8_t DW_ATE_signed = 0x05;
inline constexpr uint8_t DW_ATE_unsigned_char = 0x08;

// Standard and extended line-program opcodes used here.
inline constexpr uint8_t DW_LNS_copy = 1;
inline constexpr uint8_t DW_LNS_advance_pc = 2;
inline constexpr uint8_t DW_LNS_advance_line = 3;
inline constexpr uint8_t DW_LNS_set_file = 4;
inline constexpr uint8_t DW_LNE_end_sequence = 1;
inline constexpr uint8_t DW_LNE_set_address = 2;
// The first opcode number that is not a standard one: 1 to 12 are standard, so the header must
// list exactly 12 operand counts.
inline constexpr uint8_t LINE_OPCODE_BASE = 13;
// Operand counts indexed by opcode - 1: copy (1) takes none, advance_pc (2) takes one. A reader
// uses them to skip opcodes it does not know.
inline constexpr uint8_t standard_opcode_lengths[LINE_OPCODE_BASE - 1] = {
    0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

inline constexpr uint16_t DWARF_VERSION = 3;
inline constexpr uint16_t ARANGES_VERSION = 2;

// Codes start at 1 because a zero code in .debug_info is the null entry that ends a list of
// children.
enum abbrev_code : uint32_t {
  ABBREV_CU_RANGE = 1,  // line rows in one section: low and high pc
  ABBREV_CU_RANGES,     // in several: a range list
  // No section has line rows, so the unit carries no pc attributes at all.
  ABBREV_CU_NO_CODE,
  ABBREV_SUBPROGRAM,
  ABBREV_VARIABLE,
  ABBREV_BASE_TYPE,
  ABBREV_ARRAY,
  ABBREV_SUBRANGE,
};

// The shape of one kind of .debug_info entry. The data there has no tags of its own, so build must
// write an entry's values in exactly the order and widths listed here.
struct abbrev {
  abbrev_code code;
  uint32_t tag;
  // When true, the entry's children follow it and a zero byte must close them.
  bool children;
  std::vector<std::pair<uint32_t, uint32_t>> attributes;
};

const abbrev abbrevs[] = {
    {ABBREV_CU_RANGE, DW_TAG_compile_unit, true,
     {{DW_AT_name, DW_FORM_string}, {DW_AT_comp_dir, DW_FORM_string},
      {DW_AT_producer, DW_FORM_string}, {DW_AT_language, DW_FORM_data2},
      {DW_AT_stmt_list, DW_FORM_data4}, {DW_AT_low_pc, DW_FORM_addr},
      {DW_AT_high_pc, DW_FORM_addr}}},
    {ABBREV_CU_RANGES, DW_TAG_compile_unit, true,
     {{DW_AT_name, DW_FORM_string}, {DW_AT_comp_dir, DW_FORM_string},
      {DW_AT_producer, DW_FORM_string}, {DW_AT_language, DW_FORM_data2},
      {DW_AT_stmt_list, DW_FORM_data4}, {DW_AT_low_pc, DW_FORM_addr},
      {DW_AT_ranges, DW_FORM_data4}}},
    {ABBREV_CU_NO_CODE, DW_TAG_compile_unit, true,
     {{DW_AT_name, DW_FORM_string}, {DW_AT_comp_dir, DW_FORM_string},
      {DW_AT_producer, DW_FORM_string}, {DW_AT_language, DW_FORM_data2},
      {DW_AT_stmt_list, DW_FORM_data4}}},
    {ABBREV_SUBPROGRAM, DW_TAG_subprogram, false,
     {{DW_AT_name, DW_FORM_string}, {DW_AT_external, DW_FORM_flag},
      {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_addr}}},
    {ABBREV_VARIABLE, DW_TAG_variable, false,
     {{DW_AT_name, DW_FORM_string}, {DW_AT_external, DW_FORM_flag},
      {DW_AT_type, DW_FORM_ref4}, {DW_AT_location, DW_FORM_block1}}},
    {ABBREV_BASE_TYPE, DW_TAG_base_type, false,
     {{DW_AT_name, DW_FORM_string}, {DW_AT_encoding, DW_FORM_data1},
      {DW_AT_byte_size, DW_FORM_data1}}},
    {ABBREV_ARRAY, DW_TAG_array_type, true, {{DW_AT_type, DW_FORM_ref4}}},
    {ABBREV_SUBRANGE, DW_TAG_subrange_type, false,
     {{DW_AT_upper_bound, DW_FORM_data4}}},
};

// The base type of each element kind, in its order.
struct base_type {
  const char* name;
  uint8_t encoding;
  uint8_t size;
};
// build indexes this table by a variable's numeric type and uses the entries' addresses as map
// keys, so equal types share one entry.
const base_type base_types[] = {
    {"byte", DW_ATE_unsigned_char, 1}, {"word", DW_ATE_signed, 2},
    {"dword", DW_ATE_signed, 4},       {"float", DW_ATE_float, 4},
    {"qword", DW_ATE_float, 8},        {"tword", DW_ATE_float, 10},
    {"qword int", DW_ATE_signed, 8},
};

class dwarf_debug final : public elf_debug_collector {
 public:
  explicit dwarf_debug(uint8_t address_size_)
      : elf_debug_collector("ELF DWARF debug information (DWARF 3)", "dwarf",
                            address_size_) {}

 private:
  void build(elf_debug_request& request) override;
};

// Offsets of the debug sections among all sections of the object.
struct debug_targets {
  uint32_t info, abbrev, line, aranges, ranges;
};

// Each declaration ends with a zero attribute and zero form pair, and the whole table with a zero
// code.
void write_abbrevs(debug_bytes& out) {
  for (const abbrev& a : abbrevs) {
    out.uleb(a.code);
    out.uleb(a.tag);
    out.u8(a.children ? 1 : 0);
    for (auto [attribute, form] : a.attributes) {
      out.uleb(attribute);
      out.uleb(form);
    }
    out.u8(0);
    out.u8(0);
  }
  out.u8(0);
}

}  // namespace

// Turns the collected rows and labels into the contents of the debug sections. The number of
// covered sections decides the unit's abbreviation, its pc attributes and whether a range list is
// kept, so these choices must change together.
void dwarf_debug::build(elf_debug_request& request) {
  const uint32_t n = static_cast<uint32_t>(request.sections.size());
  const debug_targets t{n, n + 1, n + 2, n + 3, n + 4};
  // Sized before the writers are made over its elements, since growing the vector later could move
  // them.
  request.debug.resize(5);
  request.debug[0].name = ".debug_info";
  request.debug[1].name = ".debug_abbrev";
  request.debug[2].name = ".debug_line";
  request.debug[3].name = ".debug_aranges";
  request.debug[4].name = ".debug_ranges";
  debug_bytes info(request.debug[0]), abbrev_out(request.debug[1]),
      line(request.debug[2]), aranges(request.debug[3]),
      ranges(request.debug[4]);
  write_abbrevs(abbrev_out);

  // Sections that have line rows, in the writer's order, with the extent
  // of their rows.
  struct covered_section {
    uint32_t section;
    const section_lines* lines;
  };
  std::vector<covered_section> covered;
  for (uint32_t i = 0; i < n; ++i) {
    auto it = lines.find(request.sections[i].segment);
    // Later code takes rows.front() without a check, so a section with no rows must not get into
    // the list.
    if (it != lines.end() && !it->second.rows.empty())
      covered.push_back({i, &it->second});
  }

  // The line program: one sequence per section.
  const uint32_t line_start = line.size();
  line.u32(0);  // unit length, patched
  line.u16(DWARF_VERSION);
  // The header length counts from just after its own field to the first opcode, hence the 4
  // subtracted when it is patched.
  const uint32_t header_length_at = line.size();
  line.u32(0);
  line.u8(1);  // minimum instruction length
  line.u8(1);  // default is_stmt
  // Line base and range matter only for special opcodes. The program below emits none, but the
  // header must still hold them.
  line.u8(static_cast<uint8_t>(-5));  // line base
  line.u8(14);                        // line range
  line.u8(LINE_OPCODE_BASE);
  for (uint8_t len : standard_opcode_lengths) line.u8(len);
  line.u8(0);  // no include directories: names are relative to comp_dir
  for (const std::string& f : files) {
    line.str(f);
    // Three zeros per file: directory 0, meaning the compilation directory, then modification time
    // and length not given.
    line.uleb(0);
    line.uleb(0);
    line.uleb(0);
  }
  line.u8(0);
  line.patch32(header_length_at, line.size() - header_length_at - 4);
  for (const covered_section& c : covered) {
    // An extended opcode is a zero byte, a length and the opcode itself. The length covers the
    // opcode and the address: 5 in ELF32, 9 in ELF64.
    line.u8(0);
    line.uleb(1u + address_size);
    line.u8(DW_LNE_set_address);
    line.reloc(c.section, c.lines->rows.front().offset, address_size);
    uint32_t address = c.lines->rows.front().offset;
    uint32_t file = 0;  // index into files; the program counts from 1
    int64_t line_no = 1;
    for (const line_row& r : c.lines->rows) {
      if (r.file != file) {
        line.u8(DW_LNS_set_file);
        line.uleb(r.file + 1);
        file = r.file;
      }
      if (r.line != line_no) {
        line.u8(DW_LNS_advance_line);
        // Signed, as the source line can go backwards, for instance after a change of file.
        line.sleb(r.line - line_no);
        line_no = r.line;
      }
      if (r.offset != address) {
        line.u8(DW_LNS_advance_pc);
        line.uleb(r.offset - address);
        address = r.offset;
      }
      line.u8(DW_LNS_copy);
    }
    // The end address is the first byte past the section's rows; without this step the last row
    // would cover no bytes.
    line.u8(DW_LNS_advance_pc);
    line.uleb(c.lines->end - address);
    line.u8(0);
    line.uleb(1);
    line.u8(DW_LNE_end_sequence);
  }
  line.patch32(line_start, line.size() - line_start - 4);

  // The compile unit.
  info.u32(0);  // unit length, patched
  info.u16(DWARF_VERSION);
  info.reloc(t.abbrev, 0, 4);
  info.u8(address_size);
  std::string comp_dir;
  {
    // The error_code overload yields an empty path on failure instead of throwing.
    std::error_code ec;
    comp_dir = std::filesystem::current_path(ec).string();
  }
  // The code chosen here fixes which pc attributes must follow the line-table offset below.
  info.uleb(covered.size() == 1   ? ABBREV_CU_RANGE
            : covered.empty()     ? ABBREV_CU_NO_CODE
                               : ABBREV_CU_RANGES);
  info.str(source_name);
  info.str(comp_dir);
  info.str("vekt");
  info.u16(DW_LANG_Mips_Assembler);
  info.reloc(t.line, 0, 4);
  if (covered.size() == 1) {
    info.reloc(covered[0].section, covered[0].lines->rows.front().offset,
               address_size);
    // In DWARF 3 the high pc is an address, not a length, so it needs a relocation like the low
    // pc.
    info.reloc(covered[0].section, covered[0].lines->end, address_size);
  } else if (!covered.empty()) {
    // Base address 0: the list holds relocated addresses.
    info.uint(0, address_size);
    info.reloc(t.ranges, 0, 4);
    for (const covered_section& c : covered) {
      ranges.reloc(c.section, c.lines->rows.front().offset, address_size);
      ranges.reloc(c.section, c.lines->end, address_size);
    }
    // A pair of zeros ends the range list.
    ranges.uint(0, 2 * address_size);
  }

  for (const function& f : functions(request)) {
    info.uleb(ABBREV_SUBPROGRAM);
    info.str(f.sym->name);
    info.u8(1);
    info.reloc(f.section, f.start, address_size);
    info.reloc(f.section, f.end, address_size);
  }

  // Variables for labels outside code sections; their types follow the
  // unit's other children and are referred to by offset, patched later.
  struct type_use {
    uint32_t at;  // the ref4 field
    const base_type* base;
    uint32_t count;  // elements; 1 for a scalar
  };
  std::vector<type_use> uses;
  for (const variable& v : variables(request)) {
    info.uleb(ABBREV_VARIABLE);
    info.str(v.sym->name);
    info.u8(v.sym->global ? 1 : 0);
    // Remembers where the type reference lies before its placeholder is written, so that it can be
    // patched once the types have offsets.
    uses.push_back({info.size(), &base_types[static_cast<int>(v.type)],
                    v.count});
    info.u32(0);
    // Block length: the opcode byte plus the address, 5 or 9.
    info.u8(1 + address_size);
    info.u8(DW_OP_addr);
    info.reloc(v.section, v.sym->offset, address_size);
  }

  // Types: each base type once, each array shape once.
  std::map<const base_type*, uint32_t> base_at;
  // Keyed by element type and count, so two labels of 16 bytes each share one array type.
  std::map<std::pair<const base_type*, uint32_t>, uint32_t> array_at;
  for (const type_use& u : uses)
    if (!base_at.count(u.base)) {
      // A ref4 counts from the start of its unit. The only unit starts at offset 0 of the section,
      // so the section offset serves directly.
      base_at[u.base] = info.size();
      info.uleb(ABBREV_BASE_TYPE);
      info.str(u.base->name);
      info.u8(u.base->encoding);
      info.u8(u.base->size);
    }
  // A second pass, because all base types must have their offsets before an array or a variable
  // refers to them.
  for (const type_use& u : uses) {
    uint32_t ref = base_at[u.base];
    if (u.count > 1) {
      auto key = std::make_pair(u.base, u.count);
      auto it = array_at.find(key);
      if (it == array_at.end()) {
        it = array_at.emplace(key, info.size()).first;
        info.uleb(ABBREV_ARRAY);
        info.u32(ref);
        info.uleb(ABBREV_SUBRANGE);
        // The upper bound is inclusive: 10 elements give 9.
        info.u32(u.count - 1);
        // Ends the array's children, of which the subrange is the only one.
        info.u8(0);
      }
      ref = it->second;
    }
    info.patch32(u.at, ref);
  }
  info.u8(0);  // end of the unit's children
  info.patch32(0, info.size() - 4);

  // Address ranges: the header is padded so that the pairs are aligned to
  // twice the address size.
  aranges.u32(0);
  aranges.u16(ARANGES_VERSION);
  aranges.reloc(t.info, 0, 4);
  aranges.u8(address_size);
  // Segment selector size 0, meaning flat addresses. The header is now 12 bytes long, so the loop
  // adds 4 more for either address size, 16 being a multiple of both 8 and 16.
  aranges.u8(0);
  while (aranges.size() % (2u * address_size)) aranges.u8(0);
  for (const covered_section& c : covered) {
    const uint32_t start = c.lines->rows.front().offset;
    aranges.reloc(c.section, start, address_size);
    // Here the second value is a length, unlike the range list's end address, and so needs no
    // relocation.
    aranges.uint(c.lines->end - start, address_size);
  }
  aranges.uint(0, 2 * address_size);
  aranges.patch32(0, aranges.size() - 4);

  // The range section is last, so dropping it shifts no other section's index, and only a unit
  // with two or more covered sections has a relocation against it.
  if (covered.size() < 2) request.debug.pop_back();  // no range list needed
}

debug_format* dwarf_debug_format(uint8_t address_size) {
  // One collector per address size, made on the first call and kept for the program's life; a size
  // other than 8 gets the 32-bit one.
  static dwarf_debug dwarf32(4), dwarf64(8);
  return address_size == 8 ? &dwarf64 : &dwarf32;
}
