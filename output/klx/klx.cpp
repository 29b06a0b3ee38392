// KELUX2 object output.  Segments are numbered by the format 0, 1, 2, ...
// (half the assembler's segment number); ".text", ".data" and ".bss" are
// predefined.  While the source is assembled the header records are
// collected in one byte array in the order they arise and every segment
// keeps its bytes; fmt_finish writes signature, lengths, header, segments
// and the end marker.

#include "output/klx/klx.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "core/corelib.h"

// The library macro wraps its operand as the bracketed directive [library ...], which reaches
// fmt_directive under the name "library". The list ends at the null entry.
static const char* const klx_std_macros[] = {
    "%define __SECT__ [section .text]",
    "%imacro library 1+.nolist",
    "[library %1]",
    "%endmacro",
    "%macro __VEKT_CDecl__ 1",
    "%endmacro",
    nullptr,
};

inline constexpr int KLX_MAX_SEGMENTS = 64;
// Serves both as the format number of ".bss" and as its position in the segment table. The two
// agree because fmt_init adds ".bss" third, after positions 0 and 1.
inline constexpr int32_t KLX_BSS_NUMBER = 2;
// Longest symbol name kept in an import or export record; longer names are cut to this many
// characters without a message.
inline constexpr size_t KLX_NAME_MAX = 32;
// The library record's length byte counts the name and its terminator.
inline constexpr size_t KLX_LIBRARY_NAME_MAX = 254;
// A relocation's segment byte holds the format number plus this flag for
// a relative field, so only numbers below it can be written there.
inline constexpr int32_t KLX_RELATIVE_FLAG = 64;
// The referenced number is stored in two bytes, so 65535 is the largest that fits.
inline constexpr int32_t KLX_SEGMENT_FIELD_MAX = 0xFFFF;

inline constexpr uint16_t KLX_TYPE_NULL = 0;
inline constexpr uint16_t KLX_TYPE_TEXT = 1;
inline constexpr uint16_t KLX_TYPE_DATA = 2;
inline constexpr uint16_t KLX_TYPE_COMMENT = 3;
// Given to ".bss" by fmt_init. It does not reach the file from there, since no segment header is
// written for ".bss".
inline constexpr uint16_t KLX_TYPE_BSS = 0xFFFF;

inline constexpr uint8_t KLX_REC_RELOC = 1;
inline constexpr uint8_t KLX_REC_IMPORT_NEAR = 2;
inline constexpr uint8_t KLX_REC_EXPORT = 3;
inline constexpr uint8_t KLX_REC_LIBRARY = 4;
inline constexpr uint8_t KLX_REC_BSS = 5;
inline constexpr uint8_t KLX_REC_SEGMENT_RELOC = 6;
inline constexpr uint8_t KLX_REC_IMPORT_FAR = 7;

// Type, number and reserved word at two bytes each, then a four-byte length: 2 + 2 + 2 + 4. Must
// change together with write_segments, because write_lengths adds it to the object length.
inline constexpr uint32_t KLX_SEGMENT_HEADER_SIZE = 10;
inline constexpr uint32_t KLX_END_MARKER_SIZE = 10;

struct klx_type_name {
  const char* name;
  uint16_t code;
};

// Searched by parse_type from the top; "text" and "code" give the same type.
static const klx_type_name klx_type_names[] = {
    {"null", KLX_TYPE_NULL},     {"text", KLX_TYPE_TEXT},
    {"code", KLX_TYPE_TEXT},     {"data", KLX_TYPE_DATA},
    {"comment", KLX_TYPE_COMMENT}, {"lcomment", 4},
    {"pcomment", 5},             {"symdebug", 6},
    {"linedebug", 7},
};

class klx_format final : public out_format {
 public:
  klx_format()
      : out_format("Kelux Object File Format v2.0", "klx", null_debug_list,
                   klx_std_macros) {}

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
  struct klx_segment {
    std::string name;
    int32_t number;  // format number: the assembler's number / 2
    uint16_t type;
    uint16_t reserved;
    // Bytes appended so far, and so the offset of the next item; relocations take their position
    // from it. Stays 0 for ".bss", whose size is summed in klx_bss_length.
    uint32_t length;
    saa* data;  // null for ".bss"
  };

  klx_segment* add_segment(const std::string& name, int32_t number,
                           uint16_t type, uint16_t reserved);
  klx_segment* segment_by_number(int32_t number) const;
  bool parse_type(const std::string& word, uint16_t* type);
  void append(klx_segment& s, const void* bytes, uint32_t n);
  void append_le(klx_segment& s, uint32_t value, uint32_t width);
  bool referenced_fits(int32_t target);
  bool relocation_fits(const klx_segment& s);
  void add_relocation(uint8_t record, int32_t segment_byte, uint32_t offset,
                      uint8_t width, int32_t target);
  void add_import(const char* name, int32_t segment);
  void add_export(const char* name, int32_t number, int32_t offset);
  void header_bytes(const void* bytes, size_t n);

  void write_lengths();
  void write_header();
  void write_segments();
  void write_end_marker();
  void release();

  FILE* out = nullptr;
  report_fn report = nullptr;
  // Held in order of declaration, which is also the order in the file. Entries from segment_count
  // up are null.
  klx_segment* segments[KLX_MAX_SEGMENTS] = {};
  int segment_count = 0;
  raa* position_of_number = nullptr;  // format number -> table position + 1
  std::unordered_map<std::string, int> position_of_name;
  saa* header = nullptr;
  // Kept in step with the header array by header_bytes, so header records must not be appended in
  // any other way.
  uint32_t klx_header_length = 0;
  uint32_t klx_bss_length = 0;
  // Chooses the record type of an import. It is a mode rather than a property of one symbol: it
  // lasts until another symbol brings "near" or "far", or until release.
  bool far_imports = false;
  bool common_warned = false;
};

// One object serves the whole program, so state from an earlier run is still here when fmt_init is
// called again.
static klx_format the_klx_format;

out_format* klx_output_format() { return &the_klx_format; }

// Does not depend on the locale and, unlike std::isspace, takes a negative char without a cast.
static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

// Stores the low 16 bits and drops the rest. put_le32 relies on that when it passes its whole
// value for the lower half: 12345678h becomes 78 56 34 12.
static void put_le16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

static void put_le32(unsigned char* p, uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}

// ---------------------------------------------------------------------------
// Start-up and the simple operations

void klx_format::fmt_init(FILE* out_file, report_fn report_, define_symbol_fn,
                          evaluator_fn) {
  // Clears what a previous run left before the new arrays are created; otherwise the segment table
  // would start behind the old entries.
  release();
  out = out_file;
  report = report_;
  position_of_number = raa_create();
  header = saa_create(1);
  // The three allocations must be the first ones and in this order, because the format numbers 0,
  // 1 and 2 are fixed below. Separate declarators are evaluated from left to right.
  int32_t text = seg_alloc(), data = seg_alloc(), bss = seg_alloc();
  if (text != 0 || data != 2 || bss != 4) {
    report(SEV_PANIC, "klx segment numbers not allocated as expected (%d,%d,%d)",
           static_cast<int>(text), static_cast<int>(data),
           static_cast<int>(bss));
    vekt_exit(3);
  }
  add_segment(".text", 0, KLX_TYPE_TEXT, 0);
  add_segment(".data", 1, KLX_TYPE_DATA, 0);
  add_segment(".bss", KLX_BSS_NUMBER, KLX_TYPE_BSS, 0);
  current_debug->dbg_init(this, nullptr, out_file, report_);
}

int klx_format::fmt_option(int, char**) { return 0; }

int32_t klx_format::fmt_base_segment(int32_t segment) { return segment; }

int klx_format::fmt_directive(char* name, char* value, int pass) {
  // Returning 0 leaves a directive unclaimed; 1 marks it as handled, even when it ended in an
  // error.
  if (std::strcmp(name, "library") != 0) return 0;
  // Later passes meet the directive again. They accept it without adding a second library record.
  if (pass != 1) return 1;
  size_t length = std::strlen(value);
  if (length > KLX_LIBRARY_NAME_MAX) {
    report(SEV_ERROR, "library name longer than %d characters",
           static_cast<int>(KLX_LIBRARY_NAME_MAX));
    return 1;
  }
  // The name "kernel" gives the bytes 4 and 7, then six letters and the terminator. At the limit
  // of 254 characters the length byte is 255.
  unsigned char head[2] = {KLX_REC_LIBRARY, static_cast<unsigned char>(length + 1)};
  header_bytes(head, sizeof head);
  header_bytes(value, length + 1);
  return 1;
}

void klx_format::fmt_output_name(const char* in_name, char* out_name,
                                 report_fn report_) {
  set_output_extension(in_name, out_name, ".klx", report_);
}

// ---------------------------------------------------------------------------
// Segments

klx_format::klx_segment* klx_format::add_segment(const std::string& name,
                                                 int32_t number, uint16_t type,
                                                 uint16_t reserved) {
  // The memory comes from mem_alloc and the object is built in place, so release has to run the
  // destructor itself before mem_free. The caller must have checked that the table has room.
  auto* s = new (mem_alloc(sizeof(klx_segment))) klx_segment{
      name, number, type, reserved, 0,
      number == KLX_BSS_NUMBER ? nullptr : saa_create(1)};
  segments[segment_count] = s;
  position_of_name.emplace(name, segment_count);
  // Stores the position plus one, so that 0 can mean a number without a segment. For ".text",
  // number 0 at position 0, the entry is 1.
  position_of_number = raa_write(position_of_number, number, segment_count + 1);
  ++segment_count;
  return s;
}

// Returns null for a negative number and for one that no segment of this file holds. fmt_symbol
// takes that second case as the mark of an external symbol.
klx_format::klx_segment* klx_format::segment_by_number(int32_t number) const {
  if (number < 0) return nullptr;
  int32_t position = raa_get(position_of_number, number) - 1;
  return position >= 0 ? segments[position] : nullptr;
}

// A type name or a number; false when the word is neither.
bool klx_format::parse_type(const std::string& word, uint16_t* type) {
  // Names are tried before numbers and compared without regard to case.
  for (const klx_type_name& t : klx_type_names)
    if (str_icmp(word.c_str(), t.name) == 0) {
      *type = t.code;
      return true;
    }
  int error = 0;
  int32_t value = read_number(word.c_str(), &error);
  // The empty word is refused as well. It arises when a comma directly follows the segment name,
  // as in "foo ,5".
  if (error || word.empty()) return false;
  *type = static_cast<uint16_t>(value);
  return true;
}

// Splits the text into name, type and reserved value. "foo data, 5" gives the name "foo", type 2
// and reserved 5. The attributes are parsed before the name is looked up, so a bad type is
// reported for a known segment too. The result is the assembler's segment number, twice the format
// number, or -1 when the name is empty.
int32_t klx_format::fmt_section(char* text, int pass, int* bits_ref) {
  // A null text asks for the default segment: 32-bit code in ".text", whose number is 0.
  if (!text) {
    if (bits_ref) *bits_ref = 32;
    return 0;
  }

  const char* p = text;
  while (*p && !is_space(*p)) ++p;
  std::string name(text, static_cast<size_t>(p - text));
  if (name.empty()) return -1;
  while (is_space(*p)) ++p;

  bool type_given = false, reserved_given = false;
  uint16_t type = KLX_TYPE_COMMENT, reserved = 0;
  if (*p) {
    type_given = true;
    const char* comma = std::strchr(p, ',');
    std::string word = comma ? std::string(p, static_cast<size_t>(comma - p))
                             : std::string(p);
    while (!word.empty() && is_space(word.back())) word.pop_back();
    if (comma) {
      reserved_given = true;
      int error = 0;
      int32_t value = read_number(comma + 1, &error);
      if (error) {
        report(SEV_ERROR, "value following comma must be numeric");
        // After the message the work goes on with a usable value, so that further errors in the
        // source can still be found.
        value = 0;
      }
      reserved = static_cast<uint16_t>(value);
    }
    if (!parse_type(word, &type)) {
      report(SEV_ERROR, "unrecognised KLX segment type (%s)", word.c_str());
      type = KLX_TYPE_COMMENT;
    }
  }

  // The names last from pass to pass, so a later pass gets back the number allocated in the first
  // and no second segment is made.
  auto found = position_of_name.find(name);
  if (found != position_of_name.end()) {
    // Every pass sees the declaration again; only the first can tell a
    // redeclaration from the declaration itself.
    if ((type_given || reserved_given) && pass == 1)
      report(SEV_ERROR, "segment attributes specified on redeclaration of segment");
    return segments[found->second]->number * 2;
  }

  if (!type_given) {
    report(SEV_ERROR, "new segment declared without type code");
    type = KLX_TYPE_COMMENT;
  }
  // Checked before a number is allocated, since add_segment writes to the table without a test.
  // The three predefined segments count, which leaves room for 61 more.
  if (segment_count == KLX_MAX_SEGMENTS) {
    report(SEV_FATAL, "reached compiled-in maximum segment limit (%d)",
           KLX_MAX_SEGMENTS);
    vekt_exit(1);
    return -1;
  }
  // The number may be well ahead of the table position, because external symbols have segment
  // numbers too. This is why numbers and positions are mapped to each other instead of being taken
  // as equal.
  int32_t segment = seg_alloc();
  // Even numbers stand for the segment itself and odd ones for its base, as fmt_output tells them
  // apart. Halving an odd number here would lose that bit.
  if (segment & 1) {
    report(SEV_PANIC, "seg_alloc() returned odd number");
    vekt_exit(3);
  }
  add_segment(name, segment / 2, type, reserved);
  return segment;
}

// ---------------------------------------------------------------------------
// Header records

void klx_format::header_bytes(const void* bytes, size_t n) {
  saa_append_bytes(header, bytes, static_cast<int32_t>(n));
  klx_header_length += static_cast<uint32_t>(n);
}

// The referenced field holds half the assembler's number in 16 bits; an
// absolute reference (NO_SEG) comes out as FFFFh.
bool klx_format::referenced_fits(int32_t target) {
  // NO_SEG is let through. Otherwise the largest number accepted is 131071, which halves to 65535.
  if (target == NO_SEG || (target >= 0 && (target >> 1) <= KLX_SEGMENT_FIELD_MAX))
    return true;
  report(SEV_ERROR, "segment number %ld cannot be represented in klx output format",
         static_cast<long>(target));
  return false;
}

// Concerns the segment that contains the field, not the one referred to. Number 5 is written as 5,
// or as 69 for a relative field; from 64 up the two forms could not be told apart.
bool klx_format::relocation_fits(const klx_segment& s) {
  if (s.number < KLX_RELATIVE_FLAG) return true;
  report(SEV_ERROR,
         "klx relocations cannot be made in segment `%s' (format number %ld)",
         s.name.c_str(), static_cast<long>(s.number));
  return false;
}

// The caller must have passed both numbers through relocation_fits and referenced_fits, since they
// are narrowed here without a test.
void klx_format::add_relocation(uint8_t record, int32_t segment_byte,
                                uint32_t offset, uint8_t width, int32_t target) {
  unsigned char r[10];
  r[0] = record;
  // Counts the bytes after this one: segment 1, offset 4, width 1 and referenced number 2.
  r[1] = 8;
  r[2] = static_cast<unsigned char>(segment_byte);
  put_le32(r + 3, offset);
  r[7] = width;
  put_le16(r + 8, static_cast<uint32_t>(target >> 1));
  header_bytes(r, sizeof r);
}

void klx_format::add_import(const char* name, int32_t segment) {
  size_t length = std::strlen(name);
  if (length > KLX_NAME_MAX) length = KLX_NAME_MAX;
  // The length covers the two-byte number, the name and its closing byte. A near import of
  // "printf" with assembler segment 8 starts 2, 9, 4, 0 and takes 11 bytes in all.
  unsigned char r[4] = {far_imports ? KLX_REC_IMPORT_FAR : KLX_REC_IMPORT_NEAR,
                        static_cast<unsigned char>(length + 3)};
  put_le16(r + 2, static_cast<uint32_t>(segment >> 1));
  header_bytes(r, sizeof r);
  header_bytes(name, length);
  header_bytes("", 1);
}

// The length byte is the name plus 6: one byte of segment, four of offset and the closing byte of
// the name. The number is stored in one byte, so the caller must keep it at 255 or below.
void klx_format::add_export(const char* name, int32_t number, int32_t offset) {
  size_t length = std::strlen(name);
  if (length > KLX_NAME_MAX) length = KLX_NAME_MAX;
  unsigned char r[7] = {KLX_REC_EXPORT, static_cast<unsigned char>(length + 6),
                        static_cast<unsigned char>(number)};
  put_le32(r + 3, static_cast<uint32_t>(offset));
  header_bytes(r, sizeof r);
  header_bytes(name, length);
  header_bytes("", 1);
}

// ---------------------------------------------------------------------------
// Symbols

void klx_format::fmt_symbol(const char* name, int32_t segment, int32_t offset,
                            int is_global, const char* special) {
  if (is_global == 3) return;

  // Handled before the segment is looked up, so that "far" on an external symbol already applies
  // to its own import record.
  if (special) {
    const char* s = special;
    while (*s == ' ' || *s == '\t') ++s;
    if (str_icmp(s, "far") == 0)
      far_imports = true;
    else if (str_icmp(s, "near") == 0)
      far_imports = false;
    else
      report(SEV_ERROR, "unrecognised symbol type `%s'", s);
  }

  // Names that begin with two dots are refused unless the third character is "@".
  if (name[0] == '.' && name[1] == '.' && name[2] != '@') {
    report(SEV_ERROR, "unrecognised special symbol `%s'", name);
    return;
  }

  // A common symbol is treated like an external one from here on, with one warning per run rather
  // than one per symbol.
  if (is_global == 2) {
    if (!common_warned) {
      report(SEV_WARNING, "common declarations not supported: using extern");
      common_warned = true;
    }
    is_global = 1;
  }

  // A segment found in the table means the symbol is defined in this file: global ones are
  // exported, and locals leave no trace. The shift maps the odd number of a segment base to the
  // same segment.
  if (const klx_segment* s = segment_by_number(segment >> 1)) {
    if (is_global) {
      // The limit is 255 here and not 63 as for relocations, because the export's segment byte
      // carries no relative flag.
      if (s->number > 0xFF) {
        report(SEV_ERROR, "klx exports cannot name segment `%s'", s->name.c_str());
        return;
      }
      add_export(name, s->number, offset);
    }
    return;
  }

  if (referenced_fits(segment)) add_import(name, segment);
}

// ---------------------------------------------------------------------------
// Output

void klx_format::append(klx_segment& s, const void* bytes, uint32_t n) {
  saa_append_bytes(s.data, bytes, static_cast<int32_t>(n));
  s.length += n;
}

// Takes the low bytes first: 1234h with width 2 is stored as 34 12.
void klx_format::append_le(klx_segment& s, uint32_t value, uint32_t width) {
  unsigned char field[4];
  put_le32(field, value);
  append(s, field, width < 4 ? width : 4);
}

// Turns one output item into bytes of its segment, with a relocation record where the value
// depends on another segment. After most errors the field is still appended, so that later offsets
// in the segment stay as the assembler counted them.
void klx_format::fmt_output(int32_t segto, const void* data, uint32_t type,
                            int32_t target, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
  uint32_t size = type & OUT_LEN_MASK;

  if (segto == NO_SEG) {
    // Reserving space in an absolute segment needs no bytes in the file and passes silently.
    if (kind != OUT_RESV)
      report(SEV_ERROR, "attempt to assemble code in ABSOLUTE space");
    return;
  }

  // Negative numbers are refused before the division, because -1 / 2 is 0 and would select
  // ".text".
  klx_segment* s = segto < 0 ? nullptr : segment_by_number(segto / 2);
  if (!s) {
    report(SEV_ERROR, "specified segment not supported by klx output format");
    return;
  }

  if (wrt != NO_SEG) report(SEV_ERROR, "WRT not supported by klx output format");

  // ".bss" has no data array, so anything but a reservation must be turned into one before the
  // switch could append to it.
  if (s->number == KLX_BSS_NUMBER && kind != OUT_RESV) {
    report(SEV_ERROR, "BSS segments may not be initialised");
    size = kind == OUT_REL2ADR ? 2 : 4;
    kind = OUT_RESV;
  }

  // For addresses and relative fields, data points to a four-byte value; memcpy reads it whatever
  // its alignment. Raw data is passed on as it is, and a reservation brings nothing to read.
  int32_t value = 0;
  if (kind != OUT_RESV && kind != OUT_RAWDATA)
    std::memcpy(&value, data, sizeof value);
  const int32_t number = s->number;

  switch (kind) {
    case OUT_RESV:
      if (s->number == KLX_BSS_NUMBER)
        klx_bss_length += size;
      else
        append(*s, nullptr, size);
      break;

    case OUT_RAWDATA:
      if (target != NO_SEG) {
        report(SEV_PANIC, "OUT_RAWDATA with other than NO_SEG");
        vekt_exit(3);
      }
      append(*s, data, size);
      break;

    // The relocation comes before the append, while s->length is still the offset of the field. An
    // odd target asks for a segment base and gets the segment record. With NO_SEG the value is
    // final and needs no record.
    case OUT_ADDR:
      if (target != NO_SEG && relocation_fits(*s) && referenced_fits(target))
        add_relocation((target & 1) ? KLX_REC_SEGMENT_RELOC : KLX_REC_RELOC,
                       number, s->length, static_cast<uint8_t>(size), target);
      append_le(*s, static_cast<uint32_t>(value), size);
      break;

    case OUT_REL2ADR:
    case OUT_REL4ADR: {
      const bool four = kind == OUT_REL4ADR;
      // Distances within one segment must have been resolved before they get here.
      if (target == segto) {
        report(SEV_PANIC, four ? "intra-segment OUT_REL4ADR"
                               : "intra-segment OUT_REL2ADR");
        vekt_exit(3);
      }
      // Makes the value relative to size bytes past the start of the field. With the field at
      // offset 10h, size 4 and value 0, the result is -14h, stored as FFFFFFECh.
      uint32_t field = static_cast<uint32_t>(value) - (size + s->length);
      if (target == NO_SEG) {
        // A relocation against no segment would read as a segment base.
        report(SEV_ERROR,
               "relative call to absolute address not supported by klx output "
               "format");
      } else if (target & 1) {
        if (four) {
          report(SEV_PANIC, "erm... 4 byte segment base ref?");
          vekt_exit(3);
        }
        if (relocation_fits(*s) && referenced_fits(target))
          add_relocation(KLX_REC_SEGMENT_RELOC, number, s->length, 2, target);
        // For a segment base the field's offset is not subtracted, and the record above goes
        // without the relative flag.
        field = static_cast<uint32_t>(value) - size;
      } else if (relocation_fits(*s) && referenced_fits(target)) {
        add_relocation(KLX_REC_RELOC, number + KLX_RELATIVE_FLAG, s->length,
                       four ? 4 : 2, target);
      }
      append_le(*s, field, four ? 4 : 2);
      break;
    }

    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Writing the file

void klx_format::fmt_finish(int) {
  // Must precede write_lengths, since this record adds six bytes to the header length. The total
  // covers all ".bss" reservations, and no record is made when it is 0.
  if (klx_bss_length) {
    unsigned char r[6] = {KLX_REC_BSS, 4};
    put_le32(r + 2, klx_bss_length);
    header_bytes(r, sizeof r);
  }
  write_lengths();
  write_header();
  write_segments();
  write_end_marker();
  current_debug->dbg_finish();
  // The error flag has to be read while the stream is still open. fclose is checked too, because
  // buffered data may fail to be written only then.
  bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0) failed = true;
  out = nullptr;
  // Leaves the report function in place, so the message below can still be given.
  release();
  if (failed) {
    report(SEV_FATAL | DIAG_NO_POSITION, "error writing klx output file");
    vekt_exit(1);
  }
}

void klx_format::write_lengths() {
  std::fwrite("KELUX2", 1, 6, out);
  // Counts what follows this length field: the header length field (4), the header, the segments
  // and the end marker. With an empty header, 5 bytes in ".text" and nothing in ".data" it is 4 +
  // 0 + 10 + 15 + 10 = 39.
  uint32_t object_length = 4 + klx_header_length + KLX_END_MARKER_SIZE;
  for (int i = 0; i < segment_count; ++i)
    if (i != KLX_BSS_NUMBER)
      object_length += KLX_SEGMENT_HEADER_SIZE + segments[i]->length;
  write_le32(object_length, out);
  write_le32(klx_header_length, out);
}

void klx_format::write_header() { saa_write_to_file(header, out); }

// The table entry at position 2 is always ".bss", which has no bytes.
void klx_format::write_segments() {
  // Segments without any bytes are written as well, as a header with length 0; write_lengths
  // counts them in the same way.
  for (int i = 0; i < segment_count; ++i) {
    if (i == KLX_BSS_NUMBER) continue;
    const klx_segment& s = *segments[i];
    write_le16(s.type, out);
    write_le16(static_cast<uint32_t>(s.number), out);
    write_le16(s.reserved, out);
    write_le32(s.length, out);
    saa_write_to_file(s.data, out);
  }
}

void klx_format::write_end_marker() {
  static const unsigned char zeros[KLX_END_MARKER_SIZE] = {};
  std::fwrite(zeros, 1, sizeof zeros, out);
}

// Returns the object to its state before fmt_init, except for the file and the report function.
// Segment contents go before the segments that point to them, and the count is reset after the
// loop that needs it.
void klx_format::release() {
  for (int i = 0; i < segment_count; ++i) {
    saa_destroy(segments[i]->data);
    segments[i]->~klx_segment();
    mem_free(segments[i]);
    segments[i] = nullptr;
  }
  segment_count = 0;
  position_of_name.clear();
  raa_destroy(position_of_number);
  position_of_number = nullptr;
  saa_destroy(header);
  header = nullptr;
  klx_header_length = klx_bss_length = 0;
  far_imports = common_warned = false;
}
