// Reads an ELF32 or ELF64 relocatable object back through the C library's
// own definitions of the structures (<elf.h>), independently of the writer.
#pragma once

#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Parses a relocatable object file into plain vectors that tests can query by name or by index.
// Two traits structs supply the <elf.h> structures and the relocation decoding for each class, and
// one set of templates does the rest. The reader loads the whole file, checks that the tables lie
// inside it, copies the sections, and then resolves section names before symbol names, since both
// need the string tables already loaded. Vector positions equal ELF indices, which lets symbols
// and relocations be followed by plain indexing. A parse failure is left as text in the object's
// `error`, while the lookups differ in whether a missing name fails the test.
struct elf32_types {
  using ehdr = Elf32_Ehdr;
  using shdr = Elf32_Shdr;
  using sym = Elf32_Sym;
  using rel = Elf32_Rel;  // the class's relocation entry
  static uint32_t rel_type(uint64_t info) { return ELF32_R_TYPE(info); }
  static uint32_t rel_sym(uint64_t info) { return ELF32_R_SYM(info); }
  // A REL entry has no addend of its own; it stays in the bytes of the relocated field, where
  // u32() can read it.
  static std::string addend(const rel&) { return ""; }
};

// Here the symbol index is the upper 32 bits of r_info and the type the lower 32, where ELF32
// splits the word at bit 8.
struct elf64_types {
  using ehdr = Elf64_Ehdr;
  using shdr = Elf64_Shdr;
  using sym = Elf64_Sym;
  using rel = Elf64_Rela;
  static uint32_t rel_type(uint64_t info) { return ELF64_R_TYPE(info); }
  static uint32_t rel_sym(uint64_t info) { return ELF64_R_SYM(info); }
  static std::string addend(const rel& r) {
    // The sign is written apart from the magnitude, so -4 becomes " -4", 11 becomes " +11" and 0
    // becomes " +0".
    return (r.r_addend < 0 ? " -" : " +") +
           std::to_string(r.r_addend < 0 ? -r.r_addend : r.r_addend);
  }
};

template <class T>
struct basic_read_section {
  std::string name;
  // For a NOBITS section sh_size here is the sole record of its length, as `bytes` stays empty.
  typename T::shdr header;
  std::vector<uint8_t> bytes;  // empty for NOBITS
};

template <class T>
struct basic_read_symbol {
  std::string name;
  typename T::sym sym;
};

template <class T>
struct basic_elf_object {
  using read_section = basic_read_section<T>;
  using read_symbol = basic_read_symbol<T>;
  // The complete file image, kept so that layout tests can look at padding and header bytes that
  // belong to no section.
  std::vector<uint8_t> raw;
  typename T::ehdr header{};
  // In header-table order with the null section at 0, so st_shndx, sh_link and sh_info index it
  // directly.
  std::vector<read_section> sections;
  std::vector<read_symbol> symbols;
  std::string error;  // why the file could not be read, if it could not

  // Returns the first match, or null without failing the test. The pointer refers into `sections`
  // and lives no longer than that vector's storage.
  const read_section* find_section(const std::string& name) const {
    for (const auto& s : sections)
      if (s.name == name) return &s;
    return nullptr;
  }
  bool has_section(const std::string& name) const {
    return find_section(name) != nullptr;
  }
  // A missing section fails the test and reads as an empty one.
  const read_section& section(const std::string& name) const {
    // Static, so the reference returned for a missing section stays valid after the call.
    static const read_section missing{};
    const read_section* s = find_section(name);
    if (!s) ADD_FAILURE() << "no section " << name;
    return s ? *s : missing;
  }
  int section_index(const std::string& name) const {
    for (size_t i = 0; i < sections.size(); ++i)
      if (sections[i].name == name) return static_cast<int>(i);
    return -1;
  }
  const read_symbol* find_symbol(const std::string& name) const {
    // The STT_FILE symbol is passed over, so a source file that shares a label's name cannot hide
    // the label. The ELF32 macro serves both classes because st_info is coded the same way in
    // each.
    for (const auto& s : symbols)
      if (s.name == name && ELF32_ST_TYPE(s.sym.st_info) != STT_FILE) return &s;
    return nullptr;
  }
  bool has_symbol(const std::string& name) const {
    return find_symbol(name) != nullptr;
  }
  // A missing symbol fails the test and reads as an all-zero one.
  const read_symbol& symbol(const std::string& name) const {
    static const read_symbol missing{};
    const read_symbol* s = find_symbol(name);
    if (!s) ADD_FAILURE() << "no symbol " << name;
    return s ? *s : missing;
  }
  // A symbol as a relocation names it: section symbols by their section.
  std::string symbol_label(uint32_t index) const {
    if (index >= symbols.size()) return "?" + std::to_string(index);
    const read_symbol& s = symbols[index];
    // Section symbols usually have no name of their own, so they are shown as "[.data]", or
    // "*ABS*" for the absolute one. SHN_ABS is a reserved value and not a table index, hence the
    // test before the lookup.
    if (ELF32_ST_TYPE(s.sym.st_info) == STT_SECTION) {
      if (s.sym.st_shndx == SHN_ABS) return "*ABS*";
      if (s.sym.st_shndx < sections.size())
        return "[" + sections[s.sym.st_shndx].name + "]";
    }
    return s.name;
  }
  // "offset type symbol" per relocation of the named REL section, with
  // " +addend" from a RELA one.
  std::vector<std::string> relocations(const std::string& rel_name) const {
    std::vector<std::string> out;
    const read_section* rel = find_section(rel_name);
    // A missing section gives an empty list rather than a failure of its own.
    if (!rel) return out;
    for (size_t at = 0; at + sizeof(typename T::rel) <= rel->bytes.size();
         at += sizeof(typename T::rel)) {
      typename T::rel r;
      // Copied out because the byte vector promises no alignment for the structure.
      std::memcpy(&r, rel->bytes.data() + at, sizeof r);
      char offset[24];
      std::snprintf(offset, sizeof offset, "%04llX",
                    static_cast<unsigned long long>(r.r_offset));
      out.push_back(std::string(offset) + " " +
                    std::to_string(T::rel_type(r.r_info)) + " " +
                    symbol_label(T::rel_sym(r.r_info)) + T::addend(r));
    }
    return out;
  }
  // Yields 0 when the section is missing or the four bytes do not fit, so a test that expects 0
  // should check the section's size as well.
  uint32_t u32(const std::string& section_name, uint32_t offset) const {
    const read_section* s = find_section(section_name);
    uint32_t v = 0;
    if (s && offset + 4 <= s->bytes.size())
      std::memcpy(&v, s->bytes.data() + offset, 4);
    return v;
  }
};

using elf_object = basic_elf_object<elf32_types>;
using read_section = elf_object::read_section;
using read_symbol = elf_object::read_symbol;
using elf64_object = basic_elf_object<elf64_types>;

template <class T>
basic_elf_object<T> read_basic_elf_object(const std::string& path) {
  using read_section = typename basic_elf_object<T>::read_section;
  using read_symbol = typename basic_elf_object<T>::read_symbol;
  basic_elf_object<T> obj;
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves `raw` empty and is reported as too short by the next
  // check.
  obj.raw.assign(std::istreambuf_iterator<char>(in), {});
  const auto& raw = obj.raw;
  auto fits = [&](uint64_t offset, uint64_t size) {
    return offset + size <= raw.size();
  };
  if (!fits(0, sizeof(typename T::ehdr))) {
    obj.error = "shorter than an ELF header";
    return obj;
  }
  std::memcpy(&obj.header, raw.data(), sizeof obj.header);
  const auto& eh = obj.header;
  // With five ELF32 headers at offset 64 the file must reach 64 + 5 * 40 = 264 bytes.
  if (!fits(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(typename T::shdr))) {
    obj.error = "section header table outside the file";
    return obj;
  }
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    read_section s;
    std::memcpy(&s.header, raw.data() + eh.e_shoff + i * sizeof(typename T::shdr),
                sizeof s.header);
    // A NOBITS section has a size but no bytes in the file; bounds-checking it could reject a
    // valid object.
    if (s.header.sh_type != SHT_NOBITS && s.header.sh_type != SHT_NULL) {
      if (!fits(s.header.sh_offset, s.header.sh_size)) {
        obj.error = "section contents outside the file";
        return obj;
      }
      s.bytes.assign(raw.begin() + s.header.sh_offset,
                     raw.begin() + s.header.sh_offset + s.header.sh_size);
    }
    obj.sections.push_back(std::move(s));
  }
  // Stops at the zero byte or at the end of the table, and gives "" for an offset past the end.
  auto string_at = [](const read_section& table, uint32_t at) {
    std::string text;
    for (; at < table.bytes.size() && table.bytes[at]; ++at)
      text += static_cast<char>(table.bytes[at]);
    return text;
  };
  // Names need a second pass because the name table may come after the sections it names. With an
  // index out of range they stay empty.
  if (eh.e_shstrndx < obj.sections.size())
    for (auto& s : obj.sections)
      s.name = string_at(obj.sections[eh.e_shstrndx], s.header.sh_name);
  for (const auto& s : obj.sections) {
    if (s.header.sh_type != SHT_SYMTAB) continue;
    // For a symbol table sh_link is the index of its string table.
    const read_section* names =
        s.header.sh_link < obj.sections.size() ? &obj.sections[s.header.sh_link]
                                               : nullptr;
    for (size_t at = 0; at + sizeof(typename T::sym) <= s.bytes.size();
         at += sizeof(typename T::sym)) {
      read_symbol sym;
      std::memcpy(&sym.sym, s.bytes.data() + at, sizeof sym.sym);
      if (names) sym.name = string_at(*names, sym.sym.st_name);
      obj.symbols.push_back(sym);
    }
  }
  return obj;
}

// Inline because more than one test source includes this header.
inline elf_object read_elf_object(const std::string& path) {
  return read_basic_elf_object<elf32_types>(path);
}
inline elf64_object read_elf64_object(const std::string& path) {
  return read_basic_elf_object<elf64_types>(path);
}
