// Flat binary output: `.text' at the origin, `.data' after it aligned, `.bss'
// only as address space after that.  References between the sections are
// kept as small relocation records and patched once the section sizes and
// the origin are final.

#include "output/bin/bin.h"

#include <cstring>
#include <vector>

#include "core/corelib.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"

// Builds a headerless memory image whose addresses become known at the end of assembly. fmt_output
// appends bytes to `.text' or `.data', turns reserved space into zero runs and notes a bin_reloc
// for a field that depends on a section address. The `org' directive and the alignments are merely
// remembered until fmt_finish, which lays out the sections, patches the noted fields and writes
// the image. Zero runs add to a section's length but not to its stored bytes, so the two counts
// must be kept apart.
static const char* const bin_std_macros[] = {
    "%define __SECT__ [section .text]",
    "%imacro org 1+.nolist",
    "[org %1]",
    "%endmacro",
    "%macro __VEKT_CDecl__ 1",
    "%endmacro",
    nullptr,
};

// The final value is the number already in the field, plus the start of one section, minus the
// start of the other. A plain address subtracts nothing; a relative one subtracts the section it
// stands in.
struct bin_reloc {
  int32_t position;  // of the field within its section's stored bytes
  int32_t width;     // 1, 2, 4 or 8
  int32_t section;   // segment number of the section holding the field
  int32_t add_segment;
  int32_t subtract_segment;
};

class bin_format final : public out_format {
 public:
  bin_format()
      : out_format("flat-form binary files (e.g. DOS .COM, .SYS)", "bin",
                   null_debug_list, bin_std_macros) {}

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
  // Reserved space is kept as runs of zeros between the stored bytes, so a
  // large RESB costs no memory.
  struct zero_run {
    int32_t before;  // count of stored bytes that precede the run
    uint32_t length;
  };
  struct section {
    saa* bytes;  // null for .bss, which only has a length
    uint32_t length;  // wraps rather than overflows on absurd reservations
    int32_t segment;
    uint32_t align;
    uint32_t start;  // final address, set by fmt_finish
    std::vector<zero_run> zeros;
  };

  section* section_of(int32_t segment);
  void append(section& s, const void* bytes, int32_t n);
  void add_reloc(section& s, int32_t width, int32_t add, int32_t subtract);
  void set_alignment(section& s, const char* attributes);
  void reserve(section& s, uint32_t n);
  void write_section(section& s);

  FILE* out = nullptr;
  report_fn report = nullptr;
  evaluator_fn evaluator = nullptr;
  section text{}, data{}, bss{};
  saa* relocs = nullptr;
  uint32_t origin = 0;
};

static bin_format the_bin_format;

out_format* bin_output_format() { return &the_bin_format; }

void bin_format::fmt_init(FILE* out_file, report_fn report_,
                          define_symbol_fn, evaluator_fn evaluator_) {
  out = out_file;
  report = report_;
  evaluator = evaluator_;
  // `.text' starts exactly at the origin and so needs no alignment; the other two start at a
  // multiple of 4 unless `align=' says otherwise.
  text = {saa_create(1), 0, seg_alloc(), 1, 0, {}};
  data = {saa_create(1), 0, seg_alloc(), 4, 0, {}};
  bss = {nullptr, 0, seg_alloc(), 4, 0, {}};
  relocs = saa_create(sizeof(bin_reloc));
  origin = 0;
}

int bin_format::fmt_option(int, char**) { return 0; }

// Null stands for a foreign segment as well as for NO_SEG; fmt_finish uses this to leave out a
// term of the relocation.
bin_format::section* bin_format::section_of(int32_t segment) {
  if (segment == text.segment) return &text;
  if (segment == data.segment) return &data;
  if (segment == bss.segment) return &bss;
  return nullptr;
}

void bin_format::append(section& s, const void* bytes, int32_t n) {
  saa_append_bytes(s.bytes, bytes, n);
  s.length += static_cast<uint32_t>(n);
}

// Extends the last run when no byte was stored since. Three stored bytes, then 10 and 5 reserved,
// give the single run {3, 15} and a length of 18.
void bin_format::reserve(section& s, uint32_t n) {
  if (n == 0) return;
  int32_t stored = saa_length(s.bytes);
  if (!s.zeros.empty() && s.zeros.back().before == stored)
    s.zeros.back().length += n;
  else
    s.zeros.push_back({stored, n});
  s.length += n;
}

// Must run before the field is appended, since the current store length is taken as its position.
// Zero runs do not count there, so the position indexes the store directly.
void bin_format::add_reloc(section& s, int32_t width, int32_t add,
                           int32_t subtract) {
  auto* r = static_cast<bin_reloc*>(saa_append(relocs));
  *r = {saa_length(s.bytes), width, s.segment, add, subtract};
}

// Keeps the low `width' bytes and drops the rest without notice; negative values come out in two's
// complement.
static void put_le(uint8_t* dest, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) dest[i] = static_cast<uint8_t>(value >> (8 * i));
}

void bin_format::fmt_output(int32_t segto, const void* bytes, uint32_t type,
                            int32_t segment, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
  if (kind == OUT_ADDR) type &= ~OUT_SIGN_EXTENDED;  // nothing to check here
  int32_t length = static_cast<int32_t>(type & OUT_LEN_MASK);

  if (wrt != NO_SEG)
    report(SEV_ERROR, "WRT not supported by binary output format");

  if (segto == NO_SEG) {
    if (kind != OUT_RESV)
      report(SEV_ERROR, "attempt to assemble code in [ABSOLUTE] space");
    return;
  }

  section* s = section_of(segto);
  if (s == &bss) {
    if (kind != OUT_RESV)
      report(SEV_WARNING,
             "attempt to initialise memory in the BSS section: ignored");
    if (kind == OUT_REL2ADR)
      length = 2;
    else if (kind == OUT_REL4ADR)
      length = 4;
    bss.length += static_cast<uint32_t>(length);
    return;
  }
  if (!s) {
    report(SEV_WARNING,
           "attempt to assemble code in segment %d: defaulting to `.text'",
           static_cast<int>(segto));
    s = &text;
  }

  // A reference outside the three sections cannot be patched. After the error it is treated as a
  // plain number, so the field still takes its room and later offsets do not move.
  if (kind == OUT_ADDR || kind == OUT_REL2ADR || kind == OUT_REL4ADR) {
    if (segment != NO_SEG && !section_of(segment)) {
      if (segment & 1)
        report(SEV_ERROR,
               "binary output format does not support segment base "
               "references");
      else
        report(SEV_ERROR,
               "binary output format does not support external references");
      segment = NO_SEG;
    }
  }

  uint8_t field[8];
  switch (kind) {
    case OUT_RAWDATA:
      append(*s, bytes, length);
      break;
    case OUT_ADDR: {
      int32_t width = length == 1 || length == 2 || length == 8 ? length : 4;
      // An 8-byte field (64-bit code) comes as a 64-bit value.
      uint64_t value;
      if (width == 8) {
        std::memcpy(&value, bytes, sizeof value);
      } else {
        int32_t narrow;
        std::memcpy(&narrow, bytes, sizeof narrow);
        value = static_cast<uint32_t>(narrow);
      }
      if (segment != NO_SEG) add_reloc(*s, width, segment, NO_SEG);
      put_le(field, value, width);
      append(*s, field, width);
      break;
    }
    case OUT_REL2ADR:
    case OUT_REL4ADR: {
      int32_t width = kind == OUT_REL2ADR ? 2 : 4;
      // The displacement counts from the end of the instruction, which the
      // length field places; for the usual last-in-instruction field it is
      // the field's own width.
      int32_t to_end = length > 0 ? length : width;
      int32_t value;
      std::memcpy(&value, bytes, sizeof value);
      // The field gets the target offset minus the instruction's end within this section;
      // fmt_finish adds the distance between the section starts. Take a 2-byte field at 0x11 in
      // text at 0x100 and a target at 4 in data at 0x120: 4 - 2 - 0x11 = -0xF, plus 0x20 gives
      // 0x11, which is 0x124 - 0x113. s->length must be read before the append and, unlike the
      // record's position, includes zero runs.
      add_reloc(*s, width, segment, segto);
      put_le(field,
             static_cast<uint32_t>(value) - static_cast<uint32_t>(to_end) -
                 s->length,
             width);
      append(*s, field, width);
      break;
    }
    case OUT_RESV:
      report(SEV_WARNING, "uninitialised space declared in %s section: zeroing",
             s == &text ? "code" : "data");
      reserve(*s, static_cast<uint32_t>(length));
      break;
    default:
      break;
  }
}

// A flat file carries no symbols, so nothing is recorded; this just refuses the kinds the format
// cannot express.
void bin_format::fmt_symbol(const char* name, int32_t, int32_t,
                            int is_global, const char* special) {
  if (special) {
    report(SEV_ERROR, "binary format does not support any special symbol types");
  } else if (name[0] == '.' && name[1] == '.' && name[2] != '@') {
    report(SEV_ERROR, "unrecognised special symbol `%s'", name);
  } else if (is_global == 2) {
    report(SEV_ERROR, "binary output format does not support common variables");
  }
}

static bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

void bin_format::set_alignment(section& s, const char* attributes) {
  if (str_nicmp(attributes, "align=", 6) != 0) return;
  if (&s == &text) {
    report(SEV_ERROR, "cannot specify an alignment to the `.text' section");
    return;
  }
  const char* digits = attributes + 6;
  uint64_t value = 0;
  const char* p = digits;
  // Digits stop counting once the value exceeds 32 bits, which prevents overflow, but the scan
  // goes on so that a stray character is still found. The oversized value then fails the range
  // test below.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value <= 0xFFFFFFFFu) value = value * 10 + static_cast<uint64_t>(*p - '0');
  if (p == digits || *p) {
    report(SEV_ERROR, "argument to `align' is not numeric");
    return;
  }
  // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 12 & 11 is 8. The mask
  // in align_up depends on this.
  if (value == 0 || value > 0x80000000u || (value & (value - 1))) {
    report(SEV_ERROR, "argument to `align' is not a power of two");
    return;
  }
  s.align = static_cast<uint32_t>(value);
}

int32_t bin_format::fmt_section(char* name, int, int* bits_ref) {
  if (!name) {
    *bits_ref = 16;
    return text.segment;
  }
  // The name ends at the first blank and the rest is taken as attributes. The length is compared
  // as well, which keeps `.textual' from matching `.text'.
  size_t n = 0;
  while (name[n] && !is_blank(name[n])) ++n;
  const char* attributes = name[n] ? name + n + 1 : nullptr;

  section* s;
  if (n == 5 && std::strncmp(name, ".text", 5) == 0)
    s = &text;
  else if (n == 5 && std::strncmp(name, ".data", 5) == 0)
    s = &data;
  else if (n == 4 && std::strncmp(name, ".bss", 4) == 0)
    s = &bss;
  else
    return -1;

  if (attributes) set_alignment(*s, attributes);
  return s->segment;
}

int32_t bin_format::fmt_base_segment(int32_t segment) { return segment; }

// Returns 1 for `org' even when its argument is bad, because the directive was recognised; 0 means
// the name is not handled here. The origin is not used before fmt_finish, so `org' may stand
// anywhere and the last valid one counts.
int bin_format::fmt_directive(char* name, char* value, int) {
  if (std::strcmp(name, "org") != 0) return 0;
  // Any expression that is constant here: numbers, symbols EQU'd earlier,
  // operators.  Text a whole expression does not cover keeps the plain
  // number reading, whose trailing text never mattered.
  int forward = 0;
  bool complete = false;
  expr_term* e =
      scan_evaluate_text(evaluator, value, &forward, 0, report, &complete);
  if (!e && evaluator) return 1;  // the evaluator has said what is wrong
  int error = 0;
  int32_t n = 0;
  if (e && complete && !(forward & EVAL_FLAG_FORWARD) && vec_is_number(e))
    n = vec_number(e);
  else
    n = read_number(value, &error);
  if (error)
    report(SEV_ERROR, "argument to ORG should be numeric");
  else
    origin = static_cast<uint32_t>(n);
  return 1;
}

void bin_format::fmt_output_name(const char* in_name, char* out_name,
                                 report_fn report_) {
  set_output_extension(in_name, out_name, "", report_);
}

// `a' must be a power of two: align_up(0x113, 4) is 0x116 & ~3 = 0x114.
static uint32_t align_up(uint32_t x, uint32_t a) { return (x + a - 1) & ~(a - 1); }

// The stored bytes with the zero runs between them.
void bin_format::write_section(section& s) {
  uint8_t buffer[65536];
  int32_t done = 0;
  // `done' carries over between calls, so the store is copied once from front to back. This needs
  // the runs in ascending order of `before', which holds because the store only grows while they
  // are added.
  auto copy_to = [&](int32_t end) {
    while (done < end) {
      int32_t chunk = end - done < static_cast<int32_t>(sizeof buffer)
                          ? end - done
                          : static_cast<int32_t>(sizeof buffer);
      saa_read_at(s.bytes, done, buffer, chunk);
      std::fwrite(buffer, 1, static_cast<size_t>(chunk), out);
      done += chunk;
    }
  };
  for (const zero_run& run : s.zeros) {
    copy_to(run.before);
    write_zeros(run.length, out);
  }
  copy_to(saa_length(s.bytes));
}

void bin_format::fmt_finish(int) {
  // Each start needs the one before it. Origin 0x100, 0x13 bytes of text and 6 of data give
  // data.start 0x114 and, rounded up from 0x11A, bss.start 0x11C.
  text.start = origin;
  data.start = align_up(text.start + text.length, data.align);
  bss.start = align_up(data.start + data.length, bss.align);

  saa_rewind(relocs);
  while (auto* r = static_cast<bin_reloc*>(saa_next(relocs))) {
    // `.bss' stores no fields, so a record that is not for text belongs to data.
    saa* bytes = r->section == text.segment ? text.bytes : data.bytes;
    uint8_t field[8];
    saa_read_at(bytes, r->position, field, r->width);
    uint64_t value = 0;
    // Reads the field back little-endian, top byte first. The sum runs in 64 bits and put_le cuts
    // it to the field width, so a stored -0xF works without sign extension: 0xFFF1 + 0x20 =
    // 0x10011 is written as 0x0011.
    for (int i = r->width - 1; i >= 0; --i) value = value << 8 | field[i];
    if (section* add = section_of(r->add_segment)) value += add->start;
    if (section* sub = section_of(r->subtract_segment)) value -= sub->start;
    put_le(field, value, r->width);
    saa_write_at(bytes, r->position, field, r->width);
  }

  write_section(text);
  // With no data the padding is left out too and the file ends with `.text'. Otherwise the gap is
  // filled: 0x114 - 0x113 is one zero byte.
  if (data.length) {
    write_zeros(data.start - (text.start + text.length), out);
    write_section(data);
  }
  close_output_file(out, report);
  out = nullptr;

  saa_destroy(text.bytes);
  saa_destroy(data.bytes);
  saa_destroy(relocs);
  text.bytes = data.bytes = nullptr;
  text.zeros.clear();
  data.zeros.clear();
  relocs = nullptr;
}
