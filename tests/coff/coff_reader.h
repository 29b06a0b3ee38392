// A small reader for i386 COFF objects, written from the file format
// definition (file header, 40-byte section headers, 10-byte relocations,
// 18-byte symbol records with auxiliary records, string table), so that
// tests can look at the writer's output field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

// In a section that uses the overflow form of the relocation count, the first entry carries the
// total in address instead of a place to patch, and it stays in the list.
struct coff_reader_reloc {
  uint32_t address;
  uint32_t symbol;  // symbol table index
  uint16_t type;
};

struct coff_reader_section {
  std::string name;
  uint32_t paddr, vaddr, size, pos, relpos, lnnoptr;
  uint16_t nreloc, nlnno;
  uint32_t flags;
  // Empty when pos is 0, so a BSS section can have a non-zero size and no data here.
  bytes data;
  std::vector<coff_reader_reloc> relocs;
};

struct coff_reader_symbol {
  // Counts auxiliary records too, so it is not the position in the symbols vector: .file with one
  // auxiliary record has index 0 and the next symbol index 2.
  uint32_t index;
  std::string name;
  uint32_t value;
  int16_t section;
  uint16_t type;
  uint8_t storage_class;
  uint8_t naux;
  bytes aux;  // naux * 18 bytes
};

struct coff_reader {
  std::string error;  // empty when the file was read whole
  uint16_t machine = 0, nsections = 0, opthdr = 0, flags = 0;
  uint32_t time = 0, symptr = 0, nsyms = 0;
  std::vector<coff_reader_section> sections;
  std::vector<coff_reader_symbol> symbols;
  uint32_t string_length = 0;
  bytes strings;  // whole string table, length word included

  // Little-endian and without a bounds check; the caller must know that at + 1 lies inside b.
  static uint32_t u16(const bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8);
  }
  static uint32_t u32(const bytes& b, size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
  }

  // Gives null for the index of an auxiliary record as well as for one past the table. The pointer
  // refers into symbols and dies with the reader.
  const coff_reader_symbol* symbol_at(uint32_t index) const {
    for (const auto& s : symbols)
      if (s.index == index) return &s;
    return nullptr;
  }
  const coff_reader_symbol* symbol_named(const std::string& name) const {
    for (const auto& s : symbols)
      if (s.name == name) return &s;
    return nullptr;
  }

  // Parsing stops at the first inconsistency with error set; whatever was read before that stays
  // in the fields, so a test must look at error first.
  explicit coff_reader(const bytes& f) {
    if (f.size() < 20) {
      error = "shorter than a file header";
      return;
    }
    machine = static_cast<uint16_t>(u16(f, 0));
    nsections = static_cast<uint16_t>(u16(f, 2));
    time = u32(f, 4);
    symptr = u32(f, 8);
    nsyms = u32(f, 12);
    opthdr = static_cast<uint16_t>(u16(f, 16));
    flags = static_cast<uint16_t>(u16(f, 18));
    size_t at = 20 + opthdr;
    for (unsigned i = 0; i < nsections; ++i, at += 40) {
      if (at + 40 > f.size()) {
        error = "section headers run past the end";
        return;
      }
      coff_reader_section s;
      // A name of eight characters has no terminator, so the scan is bounded by the field width.
      size_t n = 0;
      while (n < 8 && f[at + n]) ++n;
      s.name.assign(reinterpret_cast<const char*>(&f[at]), n);
      s.paddr = u32(f, at + 8);
      s.vaddr = u32(f, at + 12);
      s.size = u32(f, at + 16);
      s.pos = u32(f, at + 20);
      s.relpos = u32(f, at + 24);
      s.lnnoptr = u32(f, at + 28);
      s.nreloc = static_cast<uint16_t>(u16(f, at + 32));
      s.nlnno = static_cast<uint16_t>(u16(f, at + 34));
      s.flags = u32(f, at + 36);
      if (s.pos) {
        if (s.pos + static_cast<size_t>(s.size) > f.size()) {
          error = "section data runs past the end";
          return;
        }
        s.data.assign(f.begin() + s.pos, f.begin() + s.pos + s.size);
      }
      size_t count = s.nreloc;
      // The true count includes the entry that holds it: 65536 real relocations are stored as
      // 65537.
      if (s.nreloc == 0xFFFF && (s.flags & 0x01000000u) && s.relpos + 10 <= f.size())
        count = u32(f, s.relpos);  // the first entry holds the true count
      if (s.relpos + 10 * count > f.size()) {
        error = "relocations run past the end";
        return;
      }
      for (size_t r = 0; r < count; ++r) {
        size_t e = s.relpos + 10 * r;
        s.relocs.push_back({u32(f, e), u32(f, e + 4), static_cast<uint16_t>(u16(f, e + 8))});
      }
      sections.push_back(s);
    }
    size_t strtab = symptr + 18 * static_cast<size_t>(nsyms);
    // This also proves that the symbol records lie inside the file, which lets the loop below read
    // them unchecked.
    if (strtab + 4 > f.size()) {
      error = "symbol table runs past the end";
      return;
    }
    string_length = u32(f, strtab);
    // The length includes its own four bytes, so an empty table has length 4. Trailing bytes after
    // the table count as an error.
    if (string_length < 4 || strtab + string_length != f.size()) {
      error = "string table does not end the file";
      return;
    }
    strings.assign(f.begin() + strtab, f.end());
    for (uint32_t i = 0; i < nsyms; ++i) {
      size_t e = symptr + 18 * i;
      coff_reader_symbol s;
      s.index = i;
      // Four zero bytes in place of a name mark a long one. The offset after them counts from the
      // length word, so the first valid offset is 4.
      if (u32(f, e) == 0) {
        uint32_t offset = u32(f, e + 4);
        if (offset < 4 || offset >= string_length) {
          error = "string offset outside the table";
          return;
        }
        size_t end = offset;
        while (end < strings.size() && strings[end]) ++end;
        if (end == strings.size()) {
          error = "unterminated name in the string table";
          return;
        }
        s.name.assign(reinterpret_cast<const char*>(&strings[offset]), end - offset);
      } else {
        size_t n = 0;
        while (n < 8 && f[e + n]) ++n;
        s.name.assign(reinterpret_cast<const char*>(&f[e]), n);
      }
      s.value = u32(f, e + 8);
      s.section = static_cast<int16_t>(u16(f, e + 12));
      s.type = static_cast<uint16_t>(u16(f, e + 14));
      s.storage_class = f[e + 16];
      s.naux = f[e + 17];
      if (i + 1 + s.naux > nsyms) {
        error = "auxiliary records past the symbol table";
        return;
      }
      s.aux.assign(f.begin() + e + 18, f.begin() + e + 18 + 18 * s.naux);
      // Together with the loop's own step this moves to the next primary record and keeps i equal
      // to the file's numbering.
      i += s.naux;
      symbols.push_back(s);
    }
  }
};
