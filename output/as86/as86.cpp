// as86 objects (bin86 0.3): a header with the segment sizes, a symbol table
// whose values take 0, 1, 2 or 4 bytes, a string table headed by the module
// name, and a byte stream per section in which raw chunks, relocation-size
// changes and segment or symbol relocations follow one another.  `.bss' is
// not a segment of its own in the file: it is laid after `.data'.

#include "output/as86/as86.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "core/settings.h"

// Collects an assembled module in memory and writes it as one object at the end. fmt_init starts a
// run by creating the byte stores and segment numbers; fmt_symbol then fills the symbol list and
// string table, while fmt_output turns data into an ordered list of pieces per section. Nothing
// reaches the file before fmt_finish, because the header sizes and the shift of `.bss' behind
// `.data' depend on final section sizes. One static instance carries the state from call to call,
// and release clears it between runs.
static const char* const as86_std_macros[] = {
    "%define __SECT__ [section .text]",
    "%macro __VEKT_CDecl__ 1",
    "%endmacro",
    nullptr,
};

inline constexpr uint32_t AS86_MAGIC = 0x000186A3;
// Counts the header bytes of fixed width, from the magic number through the symbol count: 4 + 1 +
// 4 + 4 + 2 + 2 + 4 + 4 + 2 = 27. The two section sizes vary in width and are added separately in
// fmt_finish.
inline constexpr int AS86_HEADER_FIXED = 27;
inline constexpr int AS86_CHUNK_MAX = 64;
inline constexpr uint32_t AS86_LIMIT_16 = 0xFFFF;

// Segment codes.
inline constexpr int AS86_SEG_TEXT = 0;
inline constexpr int AS86_SEG_DATA = 3;
inline constexpr int AS86_SEG_BSS = 4;  // written as .data
inline constexpr int AS86_SEG_OTHER = 15;

// Symbol flags.
inline constexpr uint32_t AS86_SYM_ABSOLUTE = 0x10;
inline constexpr uint32_t AS86_SYM_EXTERNAL = 0x40;
inline constexpr uint32_t AS86_SYM_EXPORTED = 0x80;
inline constexpr uint32_t AS86_SYM_VALUE1 = 0x4000;
inline constexpr uint32_t AS86_SYM_VALUE2 = 0x8000;
inline constexpr uint32_t AS86_SYM_VALUE4 = 0xC000;

// Bytes of the section streams.
inline constexpr int AS86_REC_SEGMENT = 0x20;
inline constexpr int AS86_REC_RAW = 0x40;
inline constexpr int AS86_REC_SEG_RELOC = 0x80;
inline constexpr int AS86_REC_SYM_RELOC = 0xC0;
inline constexpr int AS86_REC_RELATIVE = 0x20;
inline constexpr int AS86_REC_WIDE_SYMBOL = 0x04;

// Size descriptor of the header.
inline constexpr uint32_t AS86_TEXT_SIZE16 = 0x02000000;
inline constexpr uint32_t AS86_TEXT_SIZE32 = 0x03000000;
inline constexpr uint32_t AS86_DATA_SIZE16 = 0x80000000;
inline constexpr uint32_t AS86_DATA_SIZE32 = 0xC0000000;
inline constexpr uint32_t AS86_TEXT_WIDE = 0x01000000;
inline constexpr uint32_t AS86_DATA_WIDE = 0x40000000;

enum { AS86_PIECE_RAW = 0, AS86_PIECE_SEG_RELOC = 1, AS86_PIECE_SYM_RELOC = 2 };

// One step of a section stream. A raw piece holds just a byte count, its bytes lying in the
// section's store; a relocation carries its value here and stores no bytes.
struct as86_piece {
  int kind;
  uint32_t value;
  int32_t target;  // segment code or symbol number
  uint32_t bytes;  // raw: byte count; relocation: field width
  bool relative;
};

// `size' includes relocation fields, whereas `bytes' holds raw data alone: three raw bytes and a
// 2-byte relocation give size 5 with 3 bytes stored.
struct as86_section {
  saa* bytes = nullptr;
  uint32_t stored = 0;
  uint32_t size = 0;
  int32_t segment = NO_SEG;
  std::vector<as86_piece> pieces;
};

struct as86_symbol {
  uint32_t name;  // offset in the string table
  uint32_t flags;
  int code;
  uint32_t value;
  int value_bytes;  // set when the file is written
};

class as86_format final : public out_format {
 public:
  as86_format()
      : out_format("Linux as86 (bin86 version 0.3) object files", "as86",
                   null_debug_list, as86_std_macros) {}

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
  void add_raw(as86_section& s, const void* bytes, uint32_t n);
  void add_reloc(as86_section& s, uint32_t value, int32_t target,
                 uint32_t width, bool relative);
  uint32_t compute_symbol_sizes();
  void write_reloc_size(uint32_t width);
  void write_section(as86_section& s, int code);
  void set_module_name(const char* in_name);
  void release();

  FILE* out = nullptr;
  report_fn report = nullptr;
  as86_section text, data;
  int32_t bss_segment = NO_SEG;
  uint32_t bss_size = 0;
  // The index is the symbol number that relocations write, so entries must not be reordered or
  // removed.
  std::vector<as86_symbol> symbols;
  std::string strtab;
  raa* extern_symbol = nullptr;  // segment number -> symbol number
  std::string module_name;
  bool module_named = false;  // fmt_output_name ran for this run
  uint32_t reloc_size = 0;  // 0: none written yet
};

static as86_format the_as86_format;

out_format* as86_output_format() { return &the_as86_format; }

void as86_format::fmt_init(FILE* out_file, report_fn report_,
                           define_symbol_fn, evaluator_fn) {
  // Drops the leftovers of a run that did not reach fmt_finish. The module name survives this,
  // since fmt_output_name may already have set it.
  release();
  out = out_file;
  report = report_;
  text.bytes = saa_create(1);
  data.bytes = saa_create(1);
  text.segment = seg_alloc();
  data.segment = seg_alloc();
  bss_segment = seg_alloc();
  bss_size = 0;
  extern_symbol = raa_create();
  // The driver derives an output name only when -o gave none; the module
  // is still named after the input.
  if (!module_named) set_module_name(input_name);
  // The module name sits at offset 0, so symbol names follow its terminator: with `prog' the first
  // one gets offset 5.
  strtab.assign(module_name);
  strtab.push_back('\0');
}

int as86_format::fmt_option(int, char**) { return 0; }

int32_t as86_format::fmt_section(char* name, int, int* bits_ref) {
  if (!name) {
    if (bits_ref) *bits_ref = 16;
    return text.segment;
  }
  if (std::strcmp(name, ".text") == 0) return text.segment;
  if (std::strcmp(name, ".data") == 0) return data.segment;
  if (std::strcmp(name, ".bss") == 0) return bss_segment;
  return -1;
}

int32_t as86_format::fmt_base_segment(int32_t segment) { return segment; }

int as86_format::fmt_directive(char*, char*, int) { return 0; }

void as86_format::set_module_name(const char* in_name) {
  const char* dot = std::strrchr(in_name, '.');
  module_name.assign(in_name, dot ? static_cast<size_t>(dot - in_name)
                                  : std::strlen(in_name));
}

void as86_format::fmt_output_name(const char* in_name, char* out_name,
                                  report_fn report_) {
  set_module_name(in_name);
  // Has to happen before fmt_init, which copies the module name into the string table and would
  // otherwise take the input name.
  module_named = true;
  set_output_extension(in_name, out_name, ".o", report_);
}

void as86_format::fmt_symbol(const char* name, int32_t segment, int32_t offset,
                             int is_global, const char* special) {
  if (special)
    report(SEV_ERROR, "as86 format does not support any special symbol types");
  if (name[0] == '.' && name[1] == '.' && name[2] != '@') {
    report(SEV_ERROR, "unrecognised special symbol `%s'", name);
    return;
  }

  as86_symbol sym{};
  sym.name = static_cast<uint32_t>(strtab.size());
  strtab.append(name);
  strtab.push_back('\0');

  bool section_symbol = true;
  if (segment == NO_SEG) {
    sym.flags = AS86_SYM_ABSOLUTE;
    sym.code = 0;
  } else if (segment == text.segment) {
    sym.code = AS86_SEG_TEXT;
  } else if (segment == data.segment) {
    sym.code = AS86_SEG_DATA;
  } else if (segment == bss_segment) {
    sym.code = AS86_SEG_BSS;
  } else {
    sym.flags = AS86_SYM_EXTERNAL;
    sym.code = AS86_SEG_OTHER;
    section_symbol = false;
  }
  // A common symbol takes the data code but keeps the external flag set above. In a segment of its
  // own its low flag bits therefore end as 0x43, and the next test does not mark it exported.
  if (is_global == 2) sym.code = AS86_SEG_DATA;
  if (is_global && !(sym.flags & AS86_SYM_EXTERNAL))
    sym.flags |= AS86_SYM_EXPORTED;
  sym.value = static_cast<uint32_t>(offset);

  // Relocations arrive with a segment number, but the file wants a symbol number. This must
  // precede push_back, while the vector's size still equals the number the symbol is about to get.
  if (!section_symbol && segment >= 0)
    extern_symbol = raa_write(extern_symbol, segment,
                              static_cast<int32_t>(symbols.size()));
  symbols.push_back(sym);
}

// Joins adjoining raw data into one piece, so that chunks are cut by size and not at call
// boundaries. A relocation in between starts a new piece, which keeps the order.
void as86_format::add_raw(as86_section& s, const void* bytes, uint32_t n) {
  saa_append_bytes(s.bytes, bytes, static_cast<int32_t>(n));
  s.stored += n;
  s.size += n;
  if (!s.pieces.empty() && s.pieces.back().kind == AS86_PIECE_RAW)
    s.pieces.back().bytes += n;
  else
    s.pieces.push_back(as86_piece{AS86_PIECE_RAW, 0, 0, n, false});
}

// Translates the target segment into a code for the three own sections, or into a symbol number
// for others. The lookup happens here, so such a symbol must have passed through fmt_symbol first.
void as86_format::add_reloc(as86_section& s, uint32_t value, int32_t target,
                            uint32_t width, bool relative) {
  as86_piece p{AS86_PIECE_SEG_RELOC, value, 0, width, relative};
  if (target == text.segment) {
    p.target = AS86_SEG_TEXT;
  } else if (target == data.segment) {
    p.target = AS86_SEG_DATA;
  } else if (target == bss_segment) {
    p.target = AS86_SEG_BSS;
  } else {
    p.kind = AS86_PIECE_SYM_RELOC;
    p.target = raa_get(extern_symbol, target);
  }
  s.size += width;
  s.pieces.push_back(p);
}

void as86_format::fmt_output(int32_t segto, const void* bytes, uint32_t type,
                             int32_t segment, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
  // A byte count for raw data, addresses and reservations. For the relative kinds it is the
  // distance from the start of the field to the end of the instruction.
  uint32_t length = type & OUT_LEN_MASK;

  if (wrt != NO_SEG)
    report(SEV_ERROR, "WRT not supported by as86 output format");

  if (segto == NO_SEG) {
    if (kind != OUT_RESV)
      report(SEV_ERROR, "attempt to assemble code in [ABSOLUTE] space");
    return;
  }

  as86_section* s = nullptr;
  if (segto == text.segment) {
    s = &text;
  } else if (segto == data.segment) {
    s = &data;
  } else if (segto != bss_segment) {
    report(SEV_WARNING,
           "attempt to assemble code in segment %d: defaulting to `.text'",
           static_cast<int>(segto));
    s = &text;
  }

  if (!s) {
    if (kind != OUT_RESV)
      report(SEV_WARNING,
             "attempt to initialise memory in the BSS section: ignored");
    if (kind == OUT_REL2ADR)
      length = 2;
    else if (kind == OUT_REL4ADR)
      length = 4;
    bss_size += length;
    return;
  }

  // Four bytes are read whatever the field width, so the caller must supply a 32-bit value even
  // for a 1-byte address.
  uint32_t value = 0;
  if (bytes && (kind == OUT_ADDR || kind == OUT_REL2ADR || kind == OUT_REL4ADR))
    std::memcpy(&value, bytes, sizeof value);

  switch (kind) {
    case OUT_RESV:
      report(SEV_WARNING, "uninitialised space declared in %s section: zeroing",
             s == &text ? "code" : "data");
      add_raw(*s, nullptr, length);
      break;

    case OUT_RAWDATA:
      if (segment != NO_SEG)
        report(SEV_PANIC, "OUT_RAWDATA with other than NO_SEG");
      add_raw(*s, bytes, length);
      break;

    case OUT_ADDR:
      if (segment == NO_SEG) {
        // A plain number: its low bytes, the sign beyond the fourth.
        unsigned char field[16];
        unsigned char fill = (value & 0x80000000u) ? 0xFF : 0x00;
        // Works in blocks of 16 bytes, so lengths beyond the buffer are handled too. The value -2
        // in an 8-byte field becomes FE followed by seven FF bytes.
        for (uint32_t done = 0; done < length;) {
          uint32_t n = length - done < sizeof field ? length - done : sizeof field;
          for (uint32_t i = 0; i < n; ++i)
            field[i] = done + i < 4
                           ? static_cast<unsigned char>(value >> (8 * (done + i)))
                           : fill;
          add_raw(*s, field, n);
          done += n;
        }
      } else if (segment & 1) {
        report(SEV_ERROR, "as86 format does not support segment base references");
      } else {
        add_reloc(*s, value, segment, length, false);
      }
      break;

    case OUT_REL2ADR:
    case OUT_REL4ADR: {
      uint32_t width = kind == OUT_REL2ADR ? 2 : 4;
      if (segment == segto)
        report(SEV_PANIC, kind == OUT_REL2ADR ? "intra-segment OUT_REL2ADR"
                                              : "intra-segment OUT_REL4ADR");
      if (segment == NO_SEG) {
        // The file has no way to say "relative to a fixed address".
        report(SEV_ERROR,
               "as86 format does not support relative references to "
               "absolute addresses");
      } else if (segment & 1) {
        report(SEV_ERROR, "as86 format does not support segment base references");
      } else {
        // Rebases the value from the end of the instruction to the end of the field. With a 2-byte
        // field followed by one immediate byte, length is 3 and a value of 0 becomes 0 - 3 + 2 =
        // -1.
        add_reloc(*s, value - length + width, segment, width, true);
      }
      break;
    }

    default:
      break;
  }
}

// Folds `.bss' into `.data', puts the segment code into the flags and picks
// the width of each value; returns the size of the symbol table.
uint32_t as86_format::compute_symbol_sizes() {
  uint32_t total = 0;
  for (as86_symbol& sym : symbols) {
    // With 0x30 bytes of data, a `.bss' symbol at offset 4 becomes data offset 0x34. data.size
    // must be final by now, or the symbol would point into `.data'.
    if (sym.code == AS86_SEG_BSS) {
      sym.code = AS86_SEG_DATA;
      sym.value += data.size;
    }
    sym.flags |= static_cast<uint32_t>(sym.code);
    // An exported data symbol at 0x34 ends with flags 0x80 + 3 + 0x4000 = 0x4083 and one value
    // byte. A negative offset counts as a large unsigned number and takes four.
    if (sym.value == 0) {
      sym.value_bytes = 0;
    } else if (sym.value < 0x100) {
      sym.flags |= AS86_SYM_VALUE1;
      sym.value_bytes = 1;
    } else if (sym.value <= 0xFFFF) {
      sym.flags |= AS86_SYM_VALUE2;
      sym.value_bytes = 2;
    } else {
      sym.flags |= AS86_SYM_VALUE4;
      sym.value_bytes = 4;
    }
    // Two bytes of name offset, two of flags, then the value: symbols valued 0, 0x34 and 0x1234
    // take 4 + 5 + 6 = 15 bytes.
    total += 4 + static_cast<uint32_t>(sym.value_bytes);
  }
  return total;
}

// Width 0 writes nothing, which zero symbol values and zero relocation offsets rely on.
static void write_bytes(uint32_t value, int n, FILE* out) {
  switch (n) {
    case 1:
      std::fputc(static_cast<int>(value & 0xFF), out);
      break;
    case 2:
      write_le16(value, out);
      break;
    case 4:
      write_le32(value, out);
      break;
    default:
      break;
  }
}

// The width holds in the stream until changed, so a record is written just when it differs from
// the last. Width 4 has code 3; widths other than 1, 2 and 4 have no code.
void as86_format::write_reloc_size(uint32_t width) {
  if (width == reloc_size) return;
  reloc_size = width;
  switch (width) {
    case 1:
      std::fputc(0x01, out);
      break;
    case 2:
      std::fputc(0x02, out);
      break;
    case 4:
      std::fputc(0x03, out);
      break;
    default:
      report(SEV_PANIC, "bizarre relocation size %d", static_cast<int>(width));
      break;
  }
}

void as86_format::write_section(as86_section& s, int code) {
  std::fputc(AS86_REC_SEGMENT + code, out);
  saa_rewind(s.bytes);
  unsigned char chunk[AS86_CHUNK_MAX];
  for (const as86_piece& p : s.pieces) {
    switch (p.kind) {
      case AS86_PIECE_RAW:
        for (uint32_t left = p.bytes; left;) {
          // 150 bytes go out as chunks of 64, 64 and 22 with lead bytes 0x40, 0x40 and 0x56. The
          // count has six bits, so a full chunk is stored as 0.
          uint32_t n = left < AS86_CHUNK_MAX ? left : AS86_CHUNK_MAX;
          saa_read_bytes(s.bytes, chunk, static_cast<int32_t>(n));
          std::fputc(AS86_REC_RAW + static_cast<int>(n & 0x3F), out);
          std::fwrite(chunk, 1, n, out);
          left -= n;
        }
        break;

      case AS86_PIECE_SEG_RELOC: {
        int target = p.target;
        uint32_t value = p.value;
        // Gives the reference the same shift that compute_symbol_sizes gives to `.bss' symbols,
        // working on copies so that the piece stays unchanged.
        if (target == AS86_SEG_BSS) {
          target = AS86_SEG_DATA;
          value += data.size;
        }
        write_reloc_size(p.bytes);
        std::fputc((p.relative ? AS86_REC_SEG_RELOC | AS86_REC_RELATIVE
                               : AS86_REC_SEG_RELOC) +
                       target,
                   out);
        // An absolute 16-bit reference to `.bss' offset 4 behind 0x30 data bytes is written as 83
        // 34 00.
        write_bytes(value, reloc_size == 2 ? 2 : 4, out);
        break;
      }

      case AS86_PIECE_SYM_RELOC: {
        write_reloc_size(p.bytes);
        int offset_code = p.value == 0 ? 0
                          : p.value < 0x100 ? 1
                          : p.value <= 0xFFFF ? 2
                                              : 3;
        // Bit 2 announces a two-byte symbol number, the low two bits the length of the offset.
        // Symbol 5 with offset 0x10 is C1 05 10; symbol 300 with offset 0x1234 is C6 2C 01 34 12.
        int wide = p.target > 255 ? AS86_REC_WIDE_SYMBOL : 0;
        std::fputc((p.relative ? AS86_REC_SYM_RELOC | AS86_REC_RELATIVE
                               : AS86_REC_SYM_RELOC) +
                       offset_code + wide,
                   out);
        write_bytes(static_cast<uint32_t>(p.target), wide ? 2 : 1, out);
        write_bytes(p.value, offset_code == 3 ? 4 : offset_code, out);
        break;
      }

      default:
        break;
    }
  }
}

void as86_format::fmt_finish(int) {
  // Symbol numbers, name offsets and the two counts are 16-bit fields.
  if (symbols.size() > 0xFFFF)
    report(SEV_FATAL | DIAG_NO_POSITION,
           "too many symbols for the as86 format (%lu)",
           static_cast<unsigned long>(symbols.size()));
  if (strtab.size() > 0xFFFF)
    report(SEV_FATAL | DIAG_NO_POSITION,
           "symbol names too long for the as86 format (%lu bytes)",
           static_cast<unsigned long>(strtab.size()));

  // Must run before the header is written: its result goes into a length field there, and it fixes
  // the flags and value widths of the symbol table.
  uint32_t symtab_size = compute_symbol_sizes();
  // Text of 0x12000 bytes and data of 0x100 give 0x03000000 + 0x80000000 = 0x83000000, hence a
  // 4-byte text size and a 2-byte data size.
  uint32_t descriptor =
      (text.size <= AS86_LIMIT_16 ? AS86_TEXT_SIZE16 : AS86_TEXT_SIZE32) |
      (data.size <= AS86_LIMIT_16 ? AS86_DATA_SIZE16 : AS86_DATA_SIZE32);
  int text_field = (descriptor & AS86_TEXT_WIDE) ? 4 : 2;
  int data_field = (descriptor & AS86_DATA_WIDE) ? 4 : 2;
  uint32_t strtab_size = static_cast<uint32_t>(strtab.size());

  write_le32(AS86_MAGIC, out);
  std::fputc(0x2A, out);
  // The file offset at which the section streams begin.
  write_le32(symtab_size + static_cast<uint32_t>(text_field + data_field) +
                 strtab_size + AS86_HEADER_FIXED,
             out);
  write_le32(text.size + data.size, out);
  write_le16(strtab_size, out);
  write_le16(0, out);
  write_le32(0x55555555, out);
  write_le32(descriptor, out);
  write_bytes(text.size, text_field, out);
  write_bytes(data.size, data_field, out);
  write_le16(static_cast<uint32_t>(symbols.size()), out);
  for (const as86_symbol& sym : symbols) {
    write_le16(sym.name, out);
    write_le16(sym.flags, out);
    write_bytes(sym.value, sym.value_bytes, out);
  }
  std::fwrite(strtab.data(), 1, strtab.size(), out);

  // Reset once for the two streams together: `.data' inherits the width last set in `.text', so
  // the order of the calls matters.
  reloc_size = 0;
  write_section(text, AS86_SEG_TEXT);
  write_section(data, AS86_SEG_DATA);
  std::fputc(0x00, out);

  close_output_file(out, report);
  out = nullptr;
  release();
  module_named = false;
}

// Frees the stores and forgets segments and symbols, so that a further run starts empty. The
// module name and its flag are left to the callers.
void as86_format::release() {
  for (as86_section* s : {&text, &data}) {
    saa_destroy(s->bytes);
    *s = as86_section{};
  }
  bss_segment = NO_SEG;
  bss_size = 0;
  symbols.clear();
  strtab.clear();
  raa_destroy(extern_symbol);
  extern_symbol = nullptr;
}
