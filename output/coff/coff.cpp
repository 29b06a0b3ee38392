// COFF, Win32 and Win64 object output.  Sections, relocations and symbols are
// collected in memory while the source is assembled; fmt_finish writes the
// file header, the section headers, each section's contents followed by its
// relocations, the symbol table (.file, the sections, .absolut, then the
// announced symbols in announcement order) and the string table.
//
// The variants share every rule; they differ in the constants of
// coff_variant and in the few places that test win32_mode: section
// alignment, informational sections, and how a relative field is stored
// (DJGPP's linker wants the field relative to the section start, the
// Microsoft one relative to the end of the field).  Win64 is the Microsoft
// variant for x86-64, with its own relocation types (amd64_reloc_type).

#include "output/coff/coff.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

#include "core/corelib.h"
#include "core/settings.h"
#include "frontend/expr.h"

static const char* const coff_std_macros[] = {
    "%define __SECT__ [section .text]",
    "%macro __VEKT_CDecl__ 1",
    "%endmacro",
    nullptr,
};

struct coff_variant {
  const char* long_name;
  const char* keyword;
  const char* extension;
  bool win32;
  uint32_t code_flags;
  uint32_t data_flags;
  uint32_t bss_flags;
  uint32_t info_flags;
  uint16_t header_flags;
  // The section header's physical-address field: the sum of the lengths of
  // the earlier sections for DJGPP; 0 for Win32, whose readers take a
  // non-zero value there as the size of an uninitialised section.
  bool paddr_sums_lengths;
  uint16_t machine;
  bool x64;  // the AMD64 relocation types and WRT names
  int default_bits;
};

static constexpr coff_variant COFF_VARIANT = {
    "COFF (i386) object files (e.g. DJGPP for DOS)",
    "coff",
    ".o",
    false,
    0x00000020u,
    0x00000040u,
    0x00000080u,
    0x00000040u,  // refused with an error; the section gets the data flags
    0x0104u,      // line numbers stripped, 32-bit little-endian machine
    true,
    0x014C,
    false,
    32,
};

static constexpr coff_variant WIN32_VARIANT = {
    "Microsoft Win32 (i386) object files",
    "win32",
    ".obj",
    true,
    0x60500020u,  // code, 16-byte alignment, execute, read
    0xC0300040u,  // initialised data, 4-byte alignment, read, write
    0xC0300080u,  // uninitialised data, 4-byte alignment, read, write
    0x00100A00u,  // linker information, remove from image, 1-byte alignment
    0x0000u,
    false,
    0x014C,
    false,
    32,
};

static constexpr coff_variant WIN64_VARIANT = {
    "Microsoft Win64 (x86-64) object files",
    "win64",
    ".obj",
    true,
    0x60500020u,
    0xC0300040u,
    0xC0300080u,
    0x00100A00u,
    0x0000u,
    false,
    0x8664,
    true,
    64,
};

// The WRT names of Win64: an image-relative address (ADDR32NB) and a
// section-relative one, for debug data.
enum coff_special { WRT_IMAGEBASE, WRT_SECREL, WRT_COUNT };
static const char* const coff_special_names[WRT_COUNT] = {"..imagebase",
                                                          "..secrel"};

// Where a relocation's symbol index points.
inline constexpr int REL_TO_SECTION = 0;   // symbol = 2 x section position
inline constexpr int REL_TO_ABSOLUTE = 1;  // the .absolut symbol
inline constexpr int REL_TO_SYMBOL = 2;    // symbol = definition number

inline constexpr uint16_t COFF_RELOC_DIR32 = 6;
inline constexpr uint16_t COFF_RELOC_REL32 = 20;
inline constexpr uint16_t AMD64_RELOC_ADDR64 = 1;
inline constexpr uint16_t AMD64_RELOC_ADDR32 = 2;
inline constexpr uint16_t AMD64_RELOC_ADDR32NB = 3;
inline constexpr uint16_t AMD64_RELOC_REL32 = 4;  // REL32_1..REL32_5 follow
inline constexpr uint16_t AMD64_RELOC_SECTION = 10;
inline constexpr uint16_t AMD64_RELOC_SECREL = 11;
inline constexpr uint8_t COFF_CLASS_EXTERNAL = 2;
inline constexpr uint8_t COFF_CLASS_STATIC = 3;
inline constexpr uint8_t COFF_CLASS_FILE = 103;
inline constexpr int16_t COFF_SECTION_DEBUG = -2;
inline constexpr int16_t COFF_SECTION_ABSOLUTE = -1;

inline constexpr uint32_t COFF_FILE_HEADER_SIZE = 20;
inline constexpr uint32_t COFF_SECTION_HEADER_SIZE = 40;
inline constexpr uint32_t COFF_RELOC_SIZE = 10;
inline constexpr uint32_t COFF_SYMBOL_SIZE = 18;
inline constexpr size_t COFF_NAME_MAX = 8;
inline constexpr size_t COFF_FILE_AUX_NAME = 18;

inline constexpr uint32_t WIN32_ALIGN_MASK = 0x00F00000u;
inline constexpr int WIN32_ALIGN_SHIFT = 20;
inline constexpr uint32_t WIN32_ALIGN_MAX = 64;
// A Win32 section with more relocations than its 16-bit count can hold sets
// this flag, writes 0xFFFF as the count and puts the true count (itself
// included) in the address of an extra first entry.
inline constexpr uint32_t WIN32_NRELOC_OVERFLOW = 0x01000000u;
inline constexpr int32_t COFF_RELOC_COUNT_MAX = 0xFFFF;
// Section numbers are signed 16-bit in the symbol table.
inline constexpr int32_t COFF_SECTION_COUNT_MAX = 0x7FFF;

class coff_format final : public out_format {
 public:
  explicit coff_format(const coff_variant& variant_)
      : out_format(variant_.long_name, variant_.keyword, null_debug_list,
                   coff_std_macros),
        variant(variant_) {}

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

 private:
  struct coff_reloc {
    uint32_t address;
    int32_t symbol;
    int32_t symbol_class;
    uint16_t type;
  };

  struct coff_section {
    bool bss;   // no contents in the file, only a length
    saa* data;  // made on the first append: many sections stay small
    uint32_t len;
    int32_t nrelocs;
    int32_t index;  // segment number
    saa* relocs;    // coff_reloc records in emission order, made on demand
    uint32_t flags;
    char name[COFF_NAME_MAX + 1];
    uint32_t pos, relpos;
  };

  struct coff_symbol {
    char name[COFF_NAME_MAX + 1];  // empty when the name is in the strings
    uint32_t string_offset;
    int32_t section;  // 0 external, -1 absolute, n the n-th section
    bool is_global;
    int32_t value;
  };

  int32_t make_reloc(coff_section& s, int32_t target, uint16_t type);
  void output_amd64(coff_section& s, int32_t segto, uint32_t kind,
                    uint32_t size, const void* data, int32_t target,
                    int32_t wrt);
  bool has_coff_symbol(int32_t segment) const;
  void append(coff_section& s, const void* bytes, uint32_t n);
  void append_le(coff_section& s, uint32_t value, uint32_t width);
  coff_section* output_section(int32_t segment);
  int32_t section_position(int32_t segment, bool create_text);
  coff_section* create_section(const std::string& name, uint32_t flags);
  void parse_attribute(const char* word, size_t length, uint32_t* flags,
                       bool* flags_given, uint32_t* align_code);
  uint32_t alignment_code(const char* digits, size_t length);

  bool reloc_count_overflows(const coff_section& s) const;
  uint32_t reloc_entries(const coff_section& s) const;
  void check_limits();
  uint32_t place_sections();
  void write_file_header(uint32_t symtab_pos);
  void write_section_headers();
  void write_section_contents();
  void write_symbol_table();
  void write_string_table();
  void release();

  const coff_variant& variant;
  bool win32_mode = false;
  FILE* out = nullptr;
  report_fn report = nullptr;

  coff_section** sections = nullptr;
  int32_t section_count = 0;
  int32_t section_room = 0;
  raa* section_of_segment = nullptr;  // segment -> position + 1
  std::unordered_map<std::string, int32_t> section_by_name;

  saa* symbols = nullptr;  // coff_symbol records
  int32_t symbol_count = 0;
  saa* strings = nullptr;
  uint32_t string_bytes = 0;
  // Indexed by the segment number of an external or COMMON symbol: its
  // definition number + 1 (0: none), and its value (a COMMON's size).
  raa* coff_extern_symbol = nullptr;
  raa* coff_extern_value = nullptr;

  int32_t coff_text_segment = NO_SEG;
  int32_t special_segment[WRT_COUNT] = {};
  char* coff_input_name = nullptr;
  bool input_named = false;  // fmt_output_name ran for this run
};

static coff_format the_coff_format(COFF_VARIANT);
static coff_format the_win32_format(WIN32_VARIANT);
static coff_format the_win64_format(WIN64_VARIANT);

out_format* coff_output_format() { return &the_coff_format; }
out_format* win32_output_format() { return &the_win32_format; }
out_format* win64_output_format() { return &the_win64_format; }

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

// A segment base or an absolute frame number: neither has a COFF symbol.
static bool is_segment_base(int32_t segment) {
  return segment != NO_SEG && ((segment & 1) || (segment & ABS_FRAME_BIT));
}

// ---------------------------------------------------------------------------
// Output calls and the relocations they make

void coff_format::fmt_output(int32_t segto, const void* data, uint32_t type,
                             int32_t target, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
  // AMD64 COFF has one 32-bit absolute type for both extensions.
  if (kind == OUT_ADDR) type &= ~OUT_SIGN_EXTENDED;
  uint32_t size = type & OUT_LEN_MASK;

  if (wrt != NO_SEG && !variant.x64)
    report(SEV_ERROR, "WRT not supported by COFF output formats");

  if (segto == NO_SEG) {
    if (kind != OUT_RESV)
      report(SEV_ERROR, "attempt to assemble code in [ABSOLUTE] space");
    return;
  }

  coff_section* s = output_section(segto);

  if (s->bss) {
    if (kind != OUT_RESV) {
      report(SEV_WARNING,
             "attempt to initialise memory in BSS section `%s': ignored",
             s->name);
      if (kind == OUT_REL2ADR)
        size = 2;
      else if (kind == OUT_REL4ADR)
        size = 4;
    }
    s->len += size;
    return;
  }

  switch (kind) {
    case OUT_RESV:
      report(SEV_WARNING,
             "uninitialised space declared in non-BSS section `%s': zeroing",
             s->name);
      append(*s, nullptr, size);
      break;

    case OUT_RAWDATA:
      if (target != NO_SEG) {
        report(SEV_PANIC, "OUT_RAWDATA with other than NO_SEG");
        vekt_exit(3);
      }
      append(*s, data, size);
      break;

    case OUT_ADDR:
    case OUT_REL2ADR:
    case OUT_REL4ADR:
      if (variant.x64) {
        output_amd64(*s, segto, kind, size, data, target, wrt);
        return;
      }
      break;
    default:
      return;
  }

  switch (kind) {
    case OUT_ADDR: {
      if (size != 4 && target != NO_SEG) {
        report(SEV_ERROR, "COFF format does not support non-32-bit relocations");
        break;
      }
      int32_t value;
      std::memcpy(&value, data, sizeof value);
      if (target == NO_SEG) {
        // a plain number
      } else if (is_segment_base(target)) {
        report(SEV_ERROR, "COFF format does not support segment base references");
      } else {
        value += make_reloc(*s, target, COFF_RELOC_DIR32);
      }
      append_le(*s, static_cast<uint32_t>(value), size);
      break;
    }

    case OUT_REL2ADR:
      report(SEV_ERROR, "COFF format does not support 16-bit relocations");
      break;

    case OUT_REL4ADR: {
      if (target == segto) {
        report(SEV_PANIC, "intra-segment OUT_REL4ADR");
        vekt_exit(3);
      }
      if (target == NO_SEG && win32_mode) {
        report(SEV_ERROR,
               "Win32 COFF does not correctly support relative references to "
               "absolute addresses");
        break;
      }
      int32_t adjust = 0;
      if (is_segment_base(target))
        report(SEV_ERROR, "COFF format does not support segment base references");
      else
        adjust = make_reloc(*s, target, COFF_RELOC_REL32);
      uint32_t value;
      std::memcpy(&value, data, sizeof value);
      value += static_cast<uint32_t>(adjust);
      // Win32 linkers measure from the end of the 4-byte field; DJGPP's
      // from the start of the section, so the field itself counts back to
      // the end of the instruction.
      if (win32_mode)
        value = value - size + 4;
      else
        value -= size + s->len;
      append_le(*s, value, 4);
      break;
    }

    default:
      break;
  }
}

// The AMD64 relocations.  As in Win32 the addend stays in the field; a
// relative field whose instruction goes on for 1 to 5 bytes after it takes
// REL32_1..REL32_5, which tell the linker so, and holds the plain offset.
void coff_format::output_amd64(coff_section& s, int32_t segto, uint32_t kind,
                               uint32_t size, const void* data, int32_t target,
                               int32_t wrt) {
  if (kind == OUT_REL2ADR) {
    report(SEV_ERROR, "COFF format does not support 16-bit relocations");
    return;
  }
  int64_t value = 0;
  if (kind == OUT_ADDR && size == 8) {
    std::memcpy(&value, data, sizeof value);
  } else {
    int32_t v32;
    std::memcpy(&v32, data, sizeof v32);
    value = v32;
  }
  auto append_field = [&](uint64_t field, uint32_t width) {
    unsigned char bytes[8];
    for (uint32_t i = 0; i < width && i < 8; ++i)
      bytes[i] = static_cast<unsigned char>(field >> (8 * i));
    append(s, bytes, width < 8 ? width : 8);
  };
  const bool image_relative = wrt == special_segment[WRT_IMAGEBASE];
  const bool section_relative = wrt == special_segment[WRT_SECREL];
  const bool any_wrt = wrt != NO_SEG;
  if (wrt != NO_SEG && !image_relative && !section_relative) {
    report(SEV_ERROR, "Win64 COFF does not support this use of WRT");
    wrt = NO_SEG;
  }

  if (kind == OUT_ADDR) {
    if (target == NO_SEG) {
      append_field(static_cast<uint64_t>(value), size);
      return;
    }
    // `dw seg x': the index of x's section.  Only a section or an external
    // has one; the special WRT names are segment bases of nothing.
    if (size == 2 && (target & 1) && !(target & ABS_FRAME_BIT) &&
        wrt == NO_SEG && has_coff_symbol(target - 1)) {
      value += make_reloc(s, target - 1, AMD64_RELOC_SECTION);
      append_field(static_cast<uint64_t>(value), 2);
      return;
    }
    if (is_segment_base(target)) {
      report(SEV_ERROR, "COFF format does not support segment base references");
      append_field(0, size);
      return;
    }
    uint16_t type = 0;
    if (size == 8 && wrt == NO_SEG)
      type = AMD64_RELOC_ADDR64;
    else if (size == 4)
      type = image_relative     ? AMD64_RELOC_ADDR32NB
             : section_relative ? AMD64_RELOC_SECREL
                                : AMD64_RELOC_ADDR32;
    if (!type) {
      report(SEV_ERROR, "Win64 COFF does not support %u-byte relocations of this kind",
             size);
      append_field(0, size);
      return;
    }
    value += make_reloc(s, target, type);
    append_field(static_cast<uint64_t>(value), size);
    return;
  }

  // OUT_REL4ADR: size is the distance from the field to the instruction's end.
  // A WRT keeps a target in the same section away from the encoder, to be
  // refused below.
  if (target == segto && !any_wrt) {
    report(SEV_PANIC, "intra-segment OUT_REL4ADR");
    vekt_exit(3);
  }
  if (target == NO_SEG) {
    report(SEV_ERROR,
           "Win32 COFF does not correctly support relative references to "
           "absolute addresses");
    return;
  }
  if (wrt != NO_SEG) {
    report(SEV_ERROR, "Win64 COFF cannot produce relative references with WRT");
    append_field(0, 4);
    return;
  }
  if (is_segment_base(target)) {
    report(SEV_ERROR, "COFF format does not support segment base references");
    append_field(0, 4);
    return;
  }
  const int64_t after = static_cast<int64_t>(size) - 4;
  uint16_t type = AMD64_RELOC_REL32;
  if (after >= 1 && after <= 5)
    type = static_cast<uint16_t>(AMD64_RELOC_REL32 + after);
  else
    value -= after;
  value += make_reloc(s, target, type);
  append_field(static_cast<uint64_t>(value), 4);
}

// A section of this file (the default one included) or an external or
// COMMON symbol: what a relocation can name.
bool coff_format::has_coff_symbol(int32_t segment) const {
  return segment >= 0 && (segment == coff_text_segment ||
                          raa_get(section_of_segment, segment) > 0 ||
                          raa_get(coff_extern_symbol, segment) > 0);
}

// Appends a relocation at the section's current end and returns what the
// field must hold beyond the target offset: DJGPP's linker subtracts a
// COMMON symbol's value (its size), so the COFF field adds it back.
int32_t coff_format::make_reloc(coff_section& s, int32_t target,
                                uint16_t type) {
  coff_reloc r{s.len, 0, REL_TO_ABSOLUTE, type};
  int32_t adjust = 0;
  if (target != NO_SEG) {
    int32_t position = section_position(target, true);
    if (position >= 0) {
      r.symbol_class = REL_TO_SECTION;
      r.symbol = 2 * position;
    } else {
      int32_t definition = raa_get(coff_extern_symbol, target);
      if (definition == 0) {
        report(SEV_PANIC, "strange segment conditions in COFF driver");
        vekt_exit(3);
      }
      r.symbol_class = REL_TO_SYMBOL;
      r.symbol = definition - 1;
      if (!win32_mode) adjust = raa_get(coff_extern_value, target);
    }
  }
  if (!s.relocs) s.relocs = saa_create(sizeof(coff_reloc));
  *static_cast<coff_reloc*>(saa_append(s.relocs)) = r;
  ++s.nrelocs;
  return adjust;
}

void coff_format::append(coff_section& s, const void* bytes, uint32_t n) {
  if (!s.data) s.data = saa_create(1);
  saa_append_bytes(s.data, bytes, static_cast<int32_t>(n));
  s.len += n;
}

// width is 1, 2 or 4 from the encoder; anything wider is sign-filled.
void coff_format::append_le(coff_section& s, uint32_t value, uint32_t width) {
  unsigned char field[16];
  uint32_t n = width < sizeof field ? width : sizeof field;
  unsigned char fill = (value & 0x80000000u) ? 0xFF : 0x00;
  for (uint32_t i = 0; i < n; ++i)
    field[i] = i < 4 ? static_cast<unsigned char>(value >> (8 * i)) : fill;
  append(s, field, n);
}

// ---------------------------------------------------------------------------
// Sections

// The section an output call writes into.  The default section exists only
// once something is written into it or it is named.
coff_format::coff_section* coff_format::output_section(int32_t segment) {
  int32_t position = section_position(segment, false);
  if (position >= 0) return sections[position];
  char text_name[] = ".text";
  int bits = variant.default_bits;
  if (fmt_section(text_name, 2, &bits) != segment) {
    report(SEV_PANIC, "strange segment conditions in COFF driver");
    vekt_exit(3);
  }
  return sections[section_count - 1];
}

// 0-based position of the section with this segment number, or -1.  With
// create_text, the reserved default segment makes its `.text' section
// appear: a label or reference in the default section may come before
// anything is written there (every label is announced in a pass that emits
// nothing), and it must still belong to `.text'.
int32_t coff_format::section_position(int32_t segment, bool create_text) {
  if (segment < 0) return -1;
  int32_t position = raa_get(section_of_segment, segment) - 1;
  if (position < 0 && create_text && segment == coff_text_segment) {
    create_section(".text", variant.code_flags);
    position = section_count - 1;
  }
  return position;
}

coff_format::coff_section* coff_format::create_section(const std::string& name,
                                                       uint32_t flags) {
  if (section_count == section_room) {
    section_room += 32;
    sections = static_cast<coff_section**>(mem_realloc(
        sections, sizeof(coff_section*) * static_cast<size_t>(section_room)));
  }
  auto* s = static_cast<coff_section*>(mem_alloc(sizeof(coff_section)));
  std::memset(s, 0, sizeof *s);
  s->bss = flags == variant.bss_flags;
  s->index = name == ".text" ? coff_text_segment : seg_alloc();
  s->flags = flags;
  std::memcpy(s->name, name.data(), name.size());
  sections[section_count] = s;
  section_by_name.emplace(name, section_count);
  section_of_segment = raa_write(section_of_segment, s->index, section_count + 1);
  ++section_count;
  return s;
}

int32_t coff_format::fmt_section(char* text, int pass, int* bits_ref) {
  if (!text) {
    if (bits_ref) *bits_ref = variant.default_bits;
    return coff_text_segment;
  }

  size_t n = 0;
  while (text[n] && !is_space(text[n])) ++n;
  if (n > COFF_NAME_MAX) {
    report(SEV_WARNING,
           "COFF section names limited to 8 characters: truncating");
  }
  std::string name(text, n > COFF_NAME_MAX ? COFF_NAME_MAX : n);

  uint32_t flags = 0;
  bool flags_given = false;
  uint32_t align_code = 0;
  for (const char* p = text + n;;) {
    while (is_space(*p)) ++p;
    if (!*p) break;
    const char* word = p;
    while (*p && !is_space(*p)) ++p;
    parse_attribute(word, static_cast<size_t>(p - word), &flags, &flags_given,
                    &align_code);
  }

  auto found = section_by_name.find(name);
  if (found != section_by_name.end()) {
    if (pass == 1 && flags_given)
      report(SEV_WARNING,
             "section attributes ignored on redeclaration of section `%s'",
             name.c_str());
    return sections[found->second]->index;
  }

  if (!flags_given) {
    if (name == ".data")
      flags = variant.data_flags;
    else if (name == ".bss")
      flags = variant.bss_flags;
    else
      flags = variant.code_flags;
  }
  coff_section* s = create_section(name, flags);
  if (align_code)
    s->flags = (s->flags & ~WIN32_ALIGN_MASK) | align_code << WIN32_ALIGN_SHIFT;
  return s->index;
}

static bool word_is(const char* word, size_t length, const char* keyword) {
  return std::strlen(keyword) == length && str_nicmp(word, keyword, length) == 0;
}

void coff_format::parse_attribute(const char* word, size_t length,
                                  uint32_t* flags, bool* flags_given,
                                  uint32_t* align_code) {
  if (word_is(word, length, "code") || word_is(word, length, "text")) {
    *flags = variant.code_flags;
    *flags_given = true;
  } else if (word_is(word, length, "data")) {
    *flags = variant.data_flags;
    *flags_given = true;
  } else if (word_is(word, length, "bss")) {
    *flags = variant.bss_flags;
    *flags_given = true;
  } else if (word_is(word, length, "info")) {
    if (!win32_mode)
      report(SEV_ERROR, "standard COFF does not support informational sections");
    *flags = variant.info_flags;
    *flags_given = true;
  } else if (length >= 6 && str_nicmp(word, "align=", 6) == 0) {
    if (!win32_mode) {
      report(SEV_ERROR,
             "standard COFF does not support section alignment specification");
      return;
    }
    if (uint32_t code = alignment_code(word + 6, length - 6)) *align_code = code;
  }
}

// log2(value) + 1 for a valid Win32 alignment, 0 after reporting a bad one.
uint32_t coff_format::alignment_code(const char* digits, size_t length) {
  bool numeric = length > 0;
  for (size_t i = 0; i < length; ++i)
    if (digits[i] < '0' || digits[i] > '9') numeric = false;
  if (!numeric) {
    report(SEV_ERROR, "argument to `align' is not numeric");
    return 0;
  }
  uint64_t value = 0;
  bool huge = false;
  for (size_t i = 0; i < length && !huge; ++i) {
    value = value * 10 + static_cast<uint64_t>(digits[i] - '0');
    huge = value > (uint64_t{1} << 56);
  }
  if (huge || value == 0 || (value & (value - 1))) {
    report(SEV_ERROR, "argument to `align' is not a power of two");
    return 0;
  }
  if (value > WIN32_ALIGN_MAX) {
    report(SEV_ERROR,
           "Win32 cannot align sections to better than 64-byte boundaries");
    return 0;
  }
  uint32_t code = 1;
  while (value > 1) {
    value >>= 1;
    ++code;
  }
  return code;
}

// ---------------------------------------------------------------------------
// Symbols

void coff_format::fmt_symbol(const char* name, int32_t segment, int32_t offset,
                             int is_global, const char* special) {
  if (special) {
    report(SEV_ERROR, "binary format does not support any special symbol types");
    // A declaration seen again in the final pass defines nothing new.
    if (is_global == 3) return;
  }
  if (name[0] == '.' && name[1] == '.' && name[2] != '@') {
    if (variant.x64)
      for (const char* own : coff_special_names)
        if (std::strcmp(name, own) == 0) return;
    report(SEV_ERROR, "unrecognised special symbol `%s'", name);
    return;
  }

  coff_symbol sym{};
  size_t length = std::strlen(name);
  if (length > COFF_NAME_MAX) {
    sym.string_offset = string_bytes + 4;
    saa_append_bytes(strings, name, static_cast<int32_t>(length + 1));
    string_bytes += static_cast<uint32_t>(length + 1);
  } else {
    std::memcpy(sym.name, name, length);
  }
  sym.is_global = is_global == 1 || is_global == 2;

  // An absolute frame (seg:offset EQU) has no COFF section: the offset is
  // kept as an absolute value rather than turning the name into an
  // undefined external.
  bool absolute = segment < 0 || (segment & ABS_FRAME_BIT);
  if (absolute) {
    sym.section = -1;
  } else {
    int32_t position = section_position(segment, true);
    sym.section = position + 1;
  }
  if (sym.section == 0) sym.is_global = true;
  sym.value = is_global == 2 ? offset : sym.section == 0 ? 0 : offset;

  if (!absolute) {
    if (sym.section == 0)
      coff_extern_symbol = raa_write(coff_extern_symbol, segment, symbol_count + 1);
    coff_extern_value = raa_write(coff_extern_value, segment,
                                  sym.section == 0 ? sym.value : 0);
  }

  *static_cast<coff_symbol*>(saa_append(symbols)) = sym;
  ++symbol_count;
}

// ---------------------------------------------------------------------------
// The rest of the interface

void coff_format::fmt_init(FILE* out_file, report_fn report_,
                           define_symbol_fn define_symbol, evaluator_fn) {
  release();
  win32_mode = variant.win32;
  out = out_file;
  report = report_;
  section_of_segment = raa_create();
  symbols = saa_create(sizeof(coff_symbol));
  symbol_count = 0;
  strings = saa_create(1);
  string_bytes = 0;
  coff_extern_symbol = raa_create();
  coff_extern_value = raa_create();
  for (int i = 0; i < WRT_COUNT; ++i) special_segment[i] = INT32_MIN;
  if (variant.x64)
    for (int i = 0; i < WRT_COUNT; ++i) {
      special_segment[i] = seg_alloc() + 1;
      if (define_symbol)
        define_symbol(coff_special_names[i], special_segment[i], 0, nullptr, 0,
                      0, this, report_);
    }
  coff_text_segment = seg_alloc();
  // The driver asks for an output name only when -o gave none; the .file
  // record still wants the input name.
  if (!input_named) {
    mem_free(coff_input_name);
    coff_input_name = mem_strdup(input_name);
  }
  current_debug->dbg_init(this, nullptr, out_file, report_);
}

int coff_format::fmt_option(int, char**) { return 0; }

int32_t coff_format::fmt_base_segment(int32_t segment) { return segment; }

int coff_format::fmt_directive(char*, char*, int) { return 0; }

void coff_format::fmt_output_name(const char* in_name, char* out_name,
                                  report_fn report_) {
  mem_free(coff_input_name);
  coff_input_name = mem_strdup(in_name);
  input_named = true;
  set_output_extension(in_name, out_name, variant.extension, report_);
}

// ---------------------------------------------------------------------------
// Writing the file

// SOURCE_DATE_EPOCH, when it holds a time the 32-bit field can carry, makes
// builds reproducible; otherwise the time of writing.
static uint32_t coff_time_stamp() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    uint64_t seconds = 0;
    const char* p = epoch;
    for (; *p >= '0' && *p <= '9' && seconds <= 0xFFFFFFFFu; ++p)
      seconds = seconds * 10 + static_cast<uint64_t>(*p - '0');
    if (!*p && seconds <= 0xFFFFFFFFu) return static_cast<uint32_t>(seconds);
  }
  return static_cast<uint32_t>(std::time(nullptr));
}

void coff_format::fmt_finish(int) {
  check_limits();
  uint32_t symtab_pos = place_sections();
  write_file_header(symtab_pos);
  write_section_headers();
  write_section_contents();
  write_symbol_table();
  write_string_table();
  current_debug->dbg_finish();
  close_output_file(out, report);
  out = nullptr;
  release();
  mem_free(coff_input_name);
  coff_input_name = nullptr;
  input_named = false;
}

bool coff_format::reloc_count_overflows(const coff_section& s) const {
  return win32_mode && s.nrelocs > COFF_RELOC_COUNT_MAX;
}

uint32_t coff_format::reloc_entries(const coff_section& s) const {
  return static_cast<uint32_t>(s.nrelocs) + (reloc_count_overflows(s) ? 1 : 0);
}

// The header fields are 16 bits wide; an object that cannot say what it
// holds is not written at all.
void coff_format::check_limits() {
  if (section_count > COFF_SECTION_COUNT_MAX) {
    report(SEV_FATAL | DIAG_NO_POSITION,
           "COFF format cannot hold more than %d sections",
           static_cast<int>(COFF_SECTION_COUNT_MAX));
    vekt_exit(1);
  }
  if (win32_mode) return;
  for (int32_t i = 0; i < section_count; ++i)
    if (sections[i]->nrelocs > COFF_RELOC_COUNT_MAX) {
      report(SEV_FATAL | DIAG_NO_POSITION,
             "COFF format cannot hold more than %d relocations in section `%s'",
             static_cast<int>(COFF_RELOC_COUNT_MAX), sections[i]->name);
      vekt_exit(1);
    }
}

// Returns the file offset of the symbol table.
uint32_t coff_format::place_sections() {
  uint32_t position =
      COFF_FILE_HEADER_SIZE + COFF_SECTION_HEADER_SIZE * static_cast<uint32_t>(section_count);
  for (int32_t i = 0; i < section_count; ++i) {
    coff_section& s = *sections[i];
    if (s.bss) {
      s.pos = s.relpos = 0;
      continue;
    }
    s.pos = position;
    s.relpos = position + s.len;
    position = s.relpos + COFF_RELOC_SIZE * reloc_entries(s);
  }
  return position;
}

void coff_format::write_file_header(uint32_t symtab_pos) {
  write_le16(variant.machine, out);
  write_le16(static_cast<uint32_t>(section_count), out);
  write_le32(coff_time_stamp(), out);
  write_le32(symtab_pos, out);
  write_le32(static_cast<uint32_t>(symbol_count) + 3 + 2 * static_cast<uint32_t>(section_count),
             out);
  write_le16(0, out);
  write_le16(variant.header_flags, out);
}

static void write_name8(const char* name, FILE* out) {
  // A fixed 8-byte field: zero-padded, no terminator when the name fills it.
  char padded[COFF_NAME_MAX] = {};
  std::memcpy(padded, name, strnlen(name, COFF_NAME_MAX));
  std::fwrite(padded, 1, COFF_NAME_MAX, out);
}

void coff_format::write_section_headers() {
  uint32_t earlier = 0;
  for (int32_t i = 0; i < section_count; ++i) {
    const coff_section& s = *sections[i];
    bool overflow = reloc_count_overflows(s);
    write_name8(s.name, out);
    write_le32(variant.paddr_sums_lengths ? earlier : 0, out);
    write_le32(0, out);
    write_le32(s.len, out);
    write_le32(s.pos, out);
    write_le32(s.relpos, out);
    write_le32(0, out);
    write_le16(overflow ? COFF_RELOC_COUNT_MAX : static_cast<uint32_t>(s.nrelocs), out);
    write_le16(0, out);
    write_le32(overflow ? s.flags | WIN32_NRELOC_OVERFLOW : s.flags, out);
    earlier += s.len;
  }
}

void coff_format::write_section_contents() {
  uint32_t absolute_index = 2 + 2 * static_cast<uint32_t>(section_count);
  uint32_t first_symbol = absolute_index + 1;
  for (int32_t i = 0; i < section_count; ++i) {
    coff_section& s = *sections[i];
    if (s.bss) continue;
    if (s.data) saa_write_to_file(s.data, out);
    if (reloc_count_overflows(s)) {
      write_le32(static_cast<uint32_t>(s.nrelocs) + 1, out);
      write_le32(0, out);
      write_le16(0, out);
    }
    if (!s.relocs) continue;
    saa_rewind(s.relocs);
    while (auto* r = static_cast<const coff_reloc*>(saa_next(s.relocs))) {
      uint32_t index = r->symbol_class == REL_TO_SECTION ? static_cast<uint32_t>(r->symbol) + 2
                       : r->symbol_class == REL_TO_ABSOLUTE
                           ? absolute_index
                           : static_cast<uint32_t>(r->symbol) + first_symbol;
      write_le32(r->address, out);
      write_le32(index, out);
      write_le16(r->type, out);
    }
  }
}

static void write_symbol_record(const char* name, uint32_t string_offset,
                                uint32_t value, int16_t section,
                                uint8_t storage_class, uint8_t aux_count,
                                FILE* out) {
  if (name) {
    write_name8(name, out);
  } else {
    write_le32(0, out);
    write_le32(string_offset, out);
  }
  write_le32(value, out);
  write_le16(static_cast<uint16_t>(section), out);
  write_le16(0, out);
  std::fputc(storage_class, out);
  std::fputc(aux_count, out);
}

void coff_format::write_symbol_table() {
  char file_aux[COFF_SYMBOL_SIZE] = {};
  if (coff_input_name)
    std::memcpy(file_aux, coff_input_name, strnlen(coff_input_name, COFF_FILE_AUX_NAME));
  write_symbol_record(".file", 0, 0, COFF_SECTION_DEBUG, COFF_CLASS_FILE, 1, out);
  std::fwrite(file_aux, 1, COFF_SYMBOL_SIZE, out);

  for (int32_t i = 0; i < section_count; ++i) {
    const coff_section& s = *sections[i];
    write_symbol_record(s.name, 0, 0, static_cast<int16_t>(i + 1), COFF_CLASS_STATIC, 1,
                        out);
    unsigned char aux[COFF_SYMBOL_SIZE] = {};
    uint32_t nrelocs = reloc_count_overflows(s) ? COFF_RELOC_COUNT_MAX
                                                : static_cast<uint32_t>(s.nrelocs);
    for (int b = 0; b < 4; ++b) aux[b] = static_cast<unsigned char>(s.len >> (8 * b));
    aux[4] = static_cast<unsigned char>(nrelocs);
    aux[5] = static_cast<unsigned char>(nrelocs >> 8);
    std::fwrite(aux, 1, sizeof aux, out);
  }

  write_symbol_record(".absolut", 0, 0, COFF_SECTION_ABSOLUTE, COFF_CLASS_STATIC, 0, out);

  saa_rewind(symbols);
  while (auto* sym = static_cast<const coff_symbol*>(saa_next(symbols)))
    write_symbol_record(sym->string_offset ? nullptr : sym->name, sym->string_offset,
                        static_cast<uint32_t>(sym->value),
                        static_cast<int16_t>(sym->section),
                        sym->is_global ? COFF_CLASS_EXTERNAL : COFF_CLASS_STATIC, 0, out);
}

void coff_format::write_string_table() {
  write_le32(string_bytes + 4, out);
  saa_write_to_file(strings, out);
}

void coff_format::release() {
  for (int32_t i = 0; i < section_count; ++i) {
    saa_destroy(sections[i]->data);
    saa_destroy(sections[i]->relocs);
    mem_free(sections[i]);
  }
  mem_free(sections);
  sections = nullptr;
  section_count = section_room = 0;
  section_by_name.clear();
  raa_destroy(section_of_segment);
  raa_destroy(coff_extern_symbol);
  raa_destroy(coff_extern_value);
  section_of_segment = coff_extern_symbol = coff_extern_value = nullptr;
  saa_destroy(symbols);
  saa_destroy(strings);
  symbols = strings = nullptr;
  symbol_count = 0;
  string_bytes = 0;
}
