// a.out relocatable objects: Linux OMAGIC for the i386 and the NetBSD/FreeBSD
// flavour, whose magic word carries a PIC flag and whose relocations can
// refer through the GOT, the PLT or a global symbol.  The three sections are
// collected in memory; fmt_finish pads them, turns section-relative fields
// into file-relative ones and writes header, contents, relocations, symbols
// and strings.

#include "output/aout/aout.h"

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/corelib.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"

// Turns the assembler's section, symbol and output calls into section bytes, relocation lists and
// a symbol table, which are written out in one go at the end. The Linux and BSD formats are two
// objects of one class, each with its own state, told apart by bsd_mode. fmt_init has to come
// first, since it allocates the segment numbers by which later calls name sections. fmt_symbol
// then records where globals, first locals and externals lie, and the relocation helpers called
// from fmt_output look them up, so a symbol must be declared before code refers through it.
// fmt_finish ends the run and drops the state.
static const char* const aout_std_macros[] = {
    "%define __SECT__ [section .text]",
    "%macro __VEKT_CDecl__ 1",
    "%endmacro",
    nullptr,
};

inline constexpr uint32_t AOUT_MAGIC_LINUX = 0x00640107;  // OMAGIC, i386
// Goes through write_le32 like every header word, so the file starts with the bytes 00 86 01 07.
inline constexpr uint32_t AOUT_MAGIC_BSD = 0x07018600;    // read big-endian
// Sits in the lowest byte of the magic word, which write_le32 puts first: a PIC object starts with
// 40 instead of 00.
inline constexpr uint32_t AOUT_PIC_FLAG = 0x40;

// Relocation kind bits, shifted into the top byte of the second word.
inline constexpr int AOUT_REL_PCREL = 0x01;
inline constexpr int AOUT_REL_EXTERN = 0x08;
// Set for ..gotoff and ..got references.
inline constexpr int AOUT_REL_BASEREL = 0x10;
// Used for ..plt, together with the pc-relative bit.
inline constexpr int AOUT_REL_JMPTAB = 0x20;

// Symbol type word: n_type in the low byte, n_other in the next.
inline constexpr uint32_t AOUT_TYPE_EXTERNAL = 0x01;
inline constexpr uint32_t AOUT_TYPE_ABSOLUTE = 0x02;
inline constexpr uint32_t AOUT_TYPE_TEXT = 0x04;
inline constexpr uint32_t AOUT_TYPE_DATA = 0x06;
inline constexpr uint32_t AOUT_TYPE_BSS = 0x08;
// Strips the external bit and the object, function and size flags: a global in .data has type
// 0x07, and 0x07 & 0x0E gives 0x06. An undefined external gives 0, so it matches no section.
inline constexpr uint32_t AOUT_TYPE_SECTION_MASK = 0x0E;
inline constexpr uint32_t AOUT_TYPE_OBJECT = 0x100;
inline constexpr uint32_t AOUT_TYPE_FUNCTION = 0x200;
// Marks a symbol that takes two table entries; write_file masks the bit out of the type word.
inline constexpr uint32_t AOUT_TYPE_SIZED = 0x4000;  // internal, never written
inline constexpr uint32_t AOUT_TYPE_SIZE_ENTRY = 0x0D;  // N_SIZE | N_EXT

inline constexpr uint32_t AOUT_SYMBOL_SIZE = 12;
inline constexpr uint32_t AOUT_RELOC_SIZE = 8;
inline constexpr int32_t AOUT_MAX_SYMBOLS = 0x00FFFFFF;  // 24-bit field

// One field to be patched by the linker. Its address is the length of the section at the time of
// recording, so a relocation has to be added before the bytes of its field are appended.
struct aout_reloc {
  int32_t address;
  // The sign tells the two meanings apart: -6 means the .data section, 6 means symbol number 6.
  int32_t symbol;  // negated section type, or a symbol number
  int32_t width;
  int kind;
};

// A symbol as collected; its value is relative to its section until write_file adds the section's
// start.
struct aout_symbol {
  // Offset in the written string table, counting its 4-byte length word, so the first name is at 4
  // while it lies at 0 in strtab.
  uint32_t strpos;
  uint32_t type;
  int32_t value;
  int32_t size;
  int32_t segment;
  // Position in the written symbol table. It runs ahead of the index in the symbols array once a
  // sized symbol has been seen: if the first symbol is sized, the second has index 1 but number 2.
  int32_t number;
};

// Contents and lookup data of one section. For .text and .data, len must equal the number of bytes
// in data; append keeps the two in step.
struct aout_section {
  saa* data = nullptr;  // none for bss
  uint32_t len = 0;
  std::vector<aout_reloc> relocs;
  int32_t segment = NO_SEG;
  uint32_t type = 0;  // the a.out section type: 4, 6 or 8
  // Global symbols by value.  A later symbol with the same value replaces an
  // earlier one, just as the most recent one would be met first on a list
  // kept newest first.
  std::map<int32_t, size_t> globals;
  // Stays at -1 until a non-global symbol is declared in the section; ..gotoff references need it
  // as their anchor.
  long first_local = -1;  // index into the symbol array
};

struct aout_variant {
  const char* long_name;
  const char* keyword;
  bool bsd_mode;
};

static const char* const aout_special_names[] = {"..gotpc", "..gotoff",
                                                 "..got", "..plt", "..sym"};
inline constexpr int AOUT_SPECIAL_COUNT = 5;
// Indexes aout_special_names and special_segment, so the order here must match the order of the
// names, and AOUT_SPECIAL_COUNT their number.
enum { WRT_GOTPC, WRT_GOTOFF, WRT_GOT, WRT_PLT, WRT_SYM };

class aout_format final : public out_format {
 public:
  explicit aout_format(const aout_variant& v)
      : out_format(v.long_name, v.keyword, null_debug_list, aout_std_macros),
        bsd_mode(v.bsd_mode) {}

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
  aout_section* section_of(int32_t segment);
  int wrt_kind(int32_t wrt) const;

  void add_reloc(aout_section& s, int32_t target, int kind, int32_t width);
  int32_t add_global_reloc(aout_section& s, int32_t target, int32_t offset,
                           int kind, int32_t width, bool exact);
  int32_t add_gotoff_reloc(aout_section& s, int32_t target, int32_t offset,
                           int32_t width);
  void append(aout_section& s, const void* bytes, uint32_t n);
  void append_value(aout_section& s, uint32_t value, int32_t width);

  bool set_symbol_type(aout_symbol& sym, size_t index, const char* special);
  void settle_pending_size(const char* name, const char* special);
  expr_term* evaluate_text(const char* text, int* forward, int critical);

  void pad_sections();
  void fix_section_relative(aout_section& s);
  void write_file();
  void release();

  const bool bsd_mode;
  FILE* out = nullptr;
  report_fn report = nullptr;
  evaluator_fn evaluator = nullptr;
  aout_section text, data, bss;
  std::vector<aout_symbol> symbols;
  std::string strtab;
  // Counts table entries, not symbols: a sized symbol adds 2.
  int32_t symbol_count = 0;
  raa* extern_symbol = nullptr;  // segment number -> symbol number
  // Symbols whose size was a forward reference, by the name as stored in strtab. The indices point
  // into the symbols array and stay valid because symbols are only appended until release.
  std::unordered_map<std::string, std::vector<size_t>> pending_size;
  int32_t special_segment[AOUT_SPECIAL_COUNT] = {NO_SEG, NO_SEG, NO_SEG,
                                                 NO_SEG, NO_SEG};
  // Becomes AOUT_PIC_FLAG at the first GOT or PLT reference and stays so for the rest of the file.
  uint32_t pic_flag = 0;
};

static const aout_variant linux_variant = {"Linux a.out object files", "aout",
                                           false};
static const aout_variant bsd_variant = {"NetBSD/FreeBSD a.out object files",
                                         "aoutb", true};
static aout_format the_aout_format(linux_variant);
static aout_format the_aoutb_format(bsd_variant);

out_format* aout_output_format() { return &the_aout_format; }
out_format* aoutb_output_format() { return &the_aoutb_format; }

void aout_format::fmt_init(FILE* out_file, report_fn report_,
                           define_symbol_fn define_symbol,
                           evaluator_fn evaluator_) {
  // The format objects outlive a single output file, so anything left from an earlier run goes
  // before new buffers are created.
  release();
  out = out_file;
  report = report_;
  evaluator = evaluator_;
  text.data = saa_create(1);
  text.segment = seg_alloc();
  text.type = AOUT_TYPE_TEXT;
  data.data = saa_create(1);
  data.segment = seg_alloc();
  data.type = AOUT_TYPE_DATA;
  // .bss gets no buffer; only its length is tracked, which is why fmt_output must never append to
  // it.
  bss.segment = seg_alloc();
  bss.type = AOUT_TYPE_BSS;
  extern_symbol = raa_create();
  pic_flag = 0;
  for (int32_t& seg : special_segment) seg = NO_SEG;
  // Linux a.out has no special names, so their segments stay at NO_SEG.
  if (!bsd_mode) return;
  for (int i = 0; i < AOUT_SPECIAL_COUNT; ++i) {
    // Each special name gets a segment of its own, and its symbol is defined at that number plus
    // one, the value that wrt_kind compares with.
    special_segment[i] = seg_alloc();
    if (define_symbol)
      define_symbol(aout_special_names[i], special_segment[i] + 1, 0, nullptr,
                    0, 0, this, report);
  }
}

int aout_format::fmt_option(int, char**) { return 0; }

aout_section* aout_format::section_of(int32_t segment) {
  // Before fmt_init and after release the sections themselves hold NO_SEG, so without this test
  // NO_SEG would be taken for .text.
  if (segment == NO_SEG) return nullptr;
  if (segment == text.segment) return &text;
  if (segment == data.segment) return &data;
  if (segment == bss.segment) return &bss;
  return nullptr;
}

// Which special name a WRT segment base stands for, or -1.
int aout_format::wrt_kind(int32_t wrt) const {
  // With NO_SEG or in Linux mode there is nothing to compare, so callers test for these two cases
  // first to give a fitting message.
  if (!bsd_mode || wrt == NO_SEG) return -1;
  for (int i = 0; i < AOUT_SPECIAL_COUNT; ++i)
    if (wrt == special_segment[i] + 1) return i;
  return -1;
}

// ---- Output calls -------------------------------------------------------
//
// OUT_ADDR    no WRT               plain relocation
//             ..gotpc              pc-relative relocation (PIC)
//             ..gotoff             base-relative, against the section's
//                                  first local symbol (PIC)
//             ..got                base-relative, against the global symbol
//                                  at exactly that offset (PIC)
//             ..sym                against the nearest global symbol below
// OUT_RELnADR no WRT               pc-relative relocation
//             ..plt                pc-relative jump-table relocation (PIC)

void aout_format::add_reloc(aout_section& s, int32_t target, int kind,
                            int32_t width) {
  // The address is taken from the current length, so the caller must append the field afterwards.
  aout_reloc r{static_cast<int32_t>(s.len), 0, width, kind};
  if (target == NO_SEG) {
    r.symbol = -static_cast<int32_t>(AOUT_TYPE_ABSOLUTE);
  } else if (aout_section* t = section_of(target)) {
    r.symbol = -static_cast<int32_t>(t->type);
  } else {
    // Neither absolute nor one of the three sections, so the target is taken as external and named
    // by the symbol number that fmt_symbol stored.
    r.symbol = raa_get(extern_symbol, target);
    r.kind |= AOUT_REL_EXTERN;
  }
  s.relocs.push_back(r);
}

// A reference made through a global symbol of the target's section: returns
// what remains to be stored in the field.
int32_t aout_format::add_global_reloc(aout_section& s, int32_t target,
                                      int32_t offset, int kind, int32_t width,
                                      bool exact) {
  aout_section* t = section_of(target);
  if (!t || t->globals.empty()) {
    // Without a global to refer through, the reference falls back to the section or external
    // symbol itself. An exact reference has no place for an addend, so here it must have offset 0.
    if (exact && offset != 0) {
      report(SEV_ERROR,
             "unable to find a suitable global symbol for this reference");
      return offset;
    }
    add_reloc(s, target, kind, width);
    return offset;
  }
  auto it = t->globals.end();
  if (exact) {
    it = t->globals.find(offset);
  } else {
    // upper_bound finds the first global above the offset and the step back gives the nearest one
    // at or below it. With globals at 0 and 16, offset 20 picks the one at 16; an offset below the
    // first global finds none and is an error.
    it = t->globals.upper_bound(offset);
    it = it == t->globals.begin() ? t->globals.end() : std::prev(it);
  }
  if (it == t->globals.end()) {
    report(SEV_ERROR,
           "unable to find a suitable global symbol for this reference");
    return offset;
  }
  const aout_symbol& sym = symbols[it->second];
  s.relocs.push_back(aout_reloc{static_cast<int32_t>(s.len), sym.number, width,
                                kind | AOUT_REL_EXTERN});
  // Only the distance from the symbol stays in the field: offset 20 through a symbol at 16 leaves
  // 4. An exact match leaves 0. The unsigned arithmetic keeps wraparound well defined.
  return static_cast<int32_t>(static_cast<uint32_t>(offset) -
                              static_cast<uint32_t>(sym.value));
}

int32_t aout_format::add_gotoff_reloc(aout_section& s, int32_t target,
                                      int32_t offset, int32_t width) {
  aout_section* t = section_of(target);
  if (!t || t->first_local < 0) {
    report(SEV_ERROR,
           "`..gotoff' relocations require a non-global symbol in the "
           "section");
    return offset;
  }
  // Any symbol of the section would give the same address, since the distance to it goes into the
  // field. With the anchor at 8, offset 20 stores 12.
  const aout_symbol& anchor = symbols[static_cast<size_t>(t->first_local)];
  s.relocs.push_back(aout_reloc{static_cast<int32_t>(s.len), anchor.number,
                                width, AOUT_REL_BASEREL});
  return static_cast<int32_t>(static_cast<uint32_t>(offset) -
                              static_cast<uint32_t>(anchor.value));
}

void aout_format::append(aout_section& s, const void* bytes, uint32_t n) {
  saa_append_bytes(s.data, bytes, static_cast<int32_t>(n));
  s.len += n;
}

// The low bytes of value, little-endian; a field wider than four bytes is
// filled with the sign.
void aout_format::append_value(aout_section& s, uint32_t value, int32_t width) {
  unsigned char field[16];
  // Taken from the original value, since value itself is replaced once 16 bytes have been written.
  unsigned char fill = (value & 0x80000000u) ? 0xFF : 0x00;
  while (width > 0) {
    int32_t n = width < static_cast<int32_t>(sizeof field)
                    ? width
                    : static_cast<int32_t>(sizeof field);
    // For width 8 and value -2 this writes FE FF FF FF and then four bytes of FF. A width below 4
    // drops the high bytes.
    for (int32_t i = 0; i < n; ++i)
      field[i] = i < 4 ? static_cast<unsigned char>(value >> (8 * i)) : fill;
    append(s, field, static_cast<uint32_t>(n));
    width -= n;
    // Later rounds hold nothing but sign bytes, so the low four bytes of the field must be the
    // fill as well.
    value = fill ? 0xFFFFFFFFu : 0;
  }
}

void aout_format::fmt_output(int32_t segto, const void* bytes, uint32_t type,
                             int32_t segment, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
  uint32_t size = type & OUT_LEN_MASK;

  // Reserving space there only moves the assembler's position, so it passes without a message and
  // nothing is stored.
  if (segto == NO_SEG) {
    if (kind != OUT_RESV)
      report(SEV_ERROR, "attempt to assemble code in [ABSOLUTE] space");
    return;
  }
  aout_section* s = section_of(segto);
  if (!s) {
    report(SEV_WARNING,
           "attempt to assemble code in segment %d: defaulting to `.text'",
           static_cast<int>(segto));
    // Only s changes; segto keeps the unknown number, and the same-segment test for relative
    // fields still uses it.
    s = &text;
  }

  if (s == &bss) {
    if (kind != OUT_RESV)
      report(SEV_WARNING,
             "attempt to initialise memory in the BSS section: ignored");
    // For relative kinds the length in the type word is not the width of the field, so the section
    // grows by the width that the kind implies.
    if (kind == OUT_REL2ADR)
      size = 2;
    else if (kind == OUT_REL4ADR)
      size = 4;
    bss.len += size;
    return;
  }

  int32_t value = 0;
  // Reads four bytes whatever the width of the field, so the caller must pass at least that many,
  // even for a 1-byte or 2-byte address.
  if (bytes && (kind == OUT_ADDR || kind == OUT_REL2ADR || kind == OUT_REL4ADR))
    std::memcpy(&value, bytes, sizeof value);

  switch (kind) {
    case OUT_RESV:
      report(SEV_WARNING, "uninitialised space declared in %s section: zeroing",
             s == &text ? "code" : "data");
      append(*s, nullptr, size);
      break;

    case OUT_RAWDATA:
      // Raw data carries no relocation, so a segment given with it would be lost.
      if (segment != NO_SEG)
        report(SEV_PANIC, "OUT_RAWDATA with other than NO_SEG");
      append(*s, bytes, size);
      break;

    case OUT_ADDR: {
      int32_t width = static_cast<int32_t>(size);
      // A relocation covers at most four bytes; in an 8-byte field it patches the low half and
      // append_value fills the rest.
      int32_t reloc_width = width < 4 ? width : 4;
      if (segment != NO_SEG) {
        // Odd segment numbers stand for segment bases, as with the special names, and a.out has no
        // relocation for them.
        if (segment & 1) {
          report(SEV_ERROR,
                 "a.out format does not support segment base references");
        } else if (wrt == NO_SEG) {
          add_reloc(*s, segment, 0, reloc_width);
        } else if (!bsd_mode) {
          report(SEV_ERROR,
                 "Linux a.out format does not support any use of WRT");
        } else {
          switch (wrt_kind(wrt)) {
            case WRT_GOTPC:
              pic_flag = AOUT_PIC_FLAG;
              add_reloc(*s, segment, AOUT_REL_PCREL, reloc_width);
              break;
            case WRT_GOTOFF:
              pic_flag = AOUT_PIC_FLAG;
              // The helper returns the distance from its anchor symbol, which replaces the offset
              // in the field.
              value = add_gotoff_reloc(*s, segment, value, reloc_width);
              break;
            case WRT_GOT:
              pic_flag = AOUT_PIC_FLAG;
              value = add_global_reloc(*s, segment, value, AOUT_REL_BASEREL,
                                       reloc_width, true);
              break;
            case WRT_SYM:
              // The symbol need not be exact here: what lies between it and the target is stored
              // as an addend.
              value = add_global_reloc(*s, segment, value, 0, reloc_width,
                                       false);
              break;
            case WRT_PLT:
              pic_flag = AOUT_PIC_FLAG;
              report(SEV_ERROR,
                     "a.out format cannot produce non-PC-relative PLT "
                     "references");
              break;
            default:
              report(SEV_ERROR, "a.out format does not support this use of WRT");
              break;
          }
        }
      }
      // The field is written even after an error above, so the offsets of everything behind it
      // stay right.
      append_value(*s, static_cast<uint32_t>(value), width);
      break;
    }

    case OUT_REL2ADR:
    case OUT_REL4ADR: {
      int32_t width = kind == OUT_REL2ADR ? 2 : 4;
      // Distances within one section are known without the linker, so the caller has to resolve
      // them before it gets here.
      if (segment == segto)
        report(SEV_PANIC, kind == OUT_REL2ADR ? "intra-segment OUT_REL2ADR"
                                              : "intra-segment OUT_REL4ADR");
      if (segment != NO_SEG && (segment & 1)) {
        report(SEV_ERROR,
               "a.out format does not support segment base references");
      } else if (wrt == NO_SEG) {
        add_reloc(*s, segment, AOUT_REL_PCREL, width);
      } else if (!bsd_mode) {
        report(SEV_ERROR, "Linux a.out format does not support any use of WRT");
      } else {
        switch (wrt_kind(wrt)) {
          case WRT_PLT:
            pic_flag = AOUT_PIC_FLAG;
            add_reloc(*s, segment, AOUT_REL_JMPTAB | AOUT_REL_PCREL, width);
            break;
          case WRT_GOTPC:
          case WRT_GOTOFF:
          case WRT_GOT:
            report(SEV_ERROR,
                   "a.out format cannot produce PC-relative GOT references");
            break;
          default:
            report(SEV_ERROR, "a.out format does not support this use of WRT");
            break;
        }
      }
      // The stored value is counted from the position len + size in this section. With target
      // offset 0x20, size 4 and the field at 0x10, it is 0x20 - 0x14 = 0x0C. The subtraction uses
      // the length before append_value extends it.
      append_value(*s, static_cast<uint32_t>(value) - (size + s->len), width);
      break;
    }

    default:
      break;
  }
}

// ---- Symbols --------------------------------------------------------------

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

static size_t word_length(const char* p) {
  size_t n = 0;
  while (p[n] && !is_blank(p[n])) ++n;
  return n;
}

// Evaluates a size text with the line scanner while the parser may be half
// way through a line: its scan position is put back afterwards.
expr_term* aout_format::evaluate_text(const char* text, int* forward,
                                      int critical) {
  return scan_evaluate_text(evaluator, text, forward, critical, report);
}

// "function", "data" or "object", optionally followed (BSD only) by a size
// expression.  Returns whether the special text was used.
bool aout_format::set_symbol_type(aout_symbol& sym, size_t index,
                                  const char* special) {
  size_t n = word_length(special);
  if (str_nicmp(special, "function", n) == 0)
    sym.type |= AOUT_TYPE_FUNCTION;
  else if (str_nicmp(special, "data", n) == 0 ||
           str_nicmp(special, "object", n) == 0)
    sym.type |= AOUT_TYPE_OBJECT;
  else
    report(SEV_ERROR, "unrecognised symbol type `%.*s'", static_cast<int>(n),
           special);
  if (!special[n]) return true;
  // The type word before the size has been applied by now, so only the size is refused, and the
  // symbol keeps one table entry.
  if (!bsd_mode) {
    report(SEV_ERROR, "Linux a.out does not support symbol size information");
    return true;
  }
  // Set before the size is known, even for a forward reference, because the number of table
  // entries must be fixed when the next symbol gets its number.
  sym.type |= AOUT_TYPE_SIZED;
  int forward = 0;
  expr_term* e = evaluate_text(skip_blanks(special + n), &forward, 0);
  if (forward & EVAL_FLAG_FORWARD) {
    // strpos counts the length word that strtab does not hold, hence the 4 taken off to find the
    // name.
    pending_size[strtab.c_str() + (sym.strpos - 4)].push_back(index);
  } else if (e) {
    if (vec_is_number(e))
      sym.size = vec_number(e);
    else
      report(SEV_ERROR, "cannot use relocatable expression as symbol size");
  }
  return true;
}

// The final-pass repetition of a declaration with special text: a size that
// was a forward reference can be evaluated now.
void aout_format::settle_pending_size(const char* name, const char* special) {
  auto it = pending_size.find(name);
  // Pending names carry the global prefix and suffix; the directive repeats
  // the name as written.
  if (it == pending_size.end() &&
      (settings.global_prefix[0] || settings.global_suffix[0]))
    it = pending_size.find(std::string(settings.global_prefix) + name +
                           settings.global_suffix);
  // The common case: the size was known at the first declaration, or the name had none.
  if (it == pending_size.end() || !special) return;
  // Takes the most recently declared symbol of that name, and the entry goes away with its last
  // index, so each pending size is settled once.
  size_t index = it->second.back();
  it->second.pop_back();
  if (it->second.empty()) pending_size.erase(it);

  const char* rest = skip_blanks(special + word_length(special));
  expr_term* e = evaluate_text(rest, nullptr, 1);
  if (!e) return;
  if (vec_is_number(e))
    symbols[index].size = vec_number(e);
  else
    report(SEV_ERROR, "cannot use relocatable expression as symbol size");
}

void aout_format::fmt_symbol(const char* name, int32_t segment, int32_t offset,
                             int is_global, const char* special) {
  // Names starting with "..@" are ordinary symbols and go into the table; other names with two
  // leading dots must be one of the special names, which are never written.
  if (name[0] == '.' && name[1] == '.' && name[2] != '@') {
    for (const char* own : aout_special_names)
      if (std::strcmp(name, own) == 0) return;
    report(SEV_ERROR, "unrecognised special symbol `%s'", name);
    return;
  }
  // A repeated declaration must not add a second symbol; it can only supply a size that was still
  // open.
  if (is_global == 3) {
    settle_pending_size(name, special);
    return;
  }

  // The symbol is pushed at the end, so its index is fixed here and can be recorded in the section
  // and in pending_size before it exists.
  size_t index = symbols.size();
  aout_symbol sym{};
  sym.strpos = static_cast<uint32_t>(strtab.size()) + 4;
  strtab.append(name);
  strtab.push_back('\0');
  sym.segment = segment;
  sym.type = is_global ? AOUT_TYPE_EXTERNAL : 0;

  aout_section* s = section_of(segment);
  if (segment == NO_SEG) {
    sym.type |= AOUT_TYPE_ABSOLUTE;
  } else if (s) {
    sym.type |= s->type;
    if (is_global)
      s->globals[offset] = index;
    else if (s->first_local < 0)
      s->first_local = static_cast<long>(index);
  } else {
    // Not one of the three sections, so the symbol is external or common, with no section bits in
    // its type.
    sym.type = AOUT_TYPE_EXTERNAL;
  }

  // A common symbol keeps its offset argument as the value, while a plain external gets 0; in
  // a.out a nonzero value is what marks an undefined external as common.
  if (is_global == 2)
    sym.value = offset;
  else
    sym.value = sym.type == AOUT_TYPE_EXTERNAL ? 0 : offset;

  bool special_used = false;
  if (special && is_global && sym.type != AOUT_TYPE_EXTERNAL)
    special_used = set_symbol_type(sym, index, special);

  // Has to store the number before symbol_count moves on, since add_reloc looks it up by segment.
  if (segment >= 0 && !s)
    extern_symbol = raa_write(extern_symbol, segment, symbol_count);

  sym.number = symbol_count;
  symbol_count += (sym.type & AOUT_TYPE_SIZED) ? 2 : 1;
  symbols.push_back(sym);

  // Reached when the text belongs to a local, external or common symbol, which cannot carry a type
  // or size.
  if (special && !special_used)
    report(SEV_ERROR, "no special symbol features supported here");
}

int32_t aout_format::fmt_section(char* name, int, int* bits_ref) {
  // Without a name this is the request for the default section, and the only place where the
  // 32-bit default is set.
  if (!name) {
    if (bits_ref) *bits_ref = 32;
    return text.segment;
  }
  if (std::strcmp(name, ".text") == 0) return text.segment;
  if (std::strcmp(name, ".data") == 0) return data.segment;
  if (std::strcmp(name, ".bss") == 0) return bss.segment;
  return -1;
}

int32_t aout_format::fmt_base_segment(int32_t segment) { return segment; }

int aout_format::fmt_directive(char*, char*, int) { return 0; }

void aout_format::fmt_output_name(const char* in_name, char* out_name,
                                  report_fn report_) {
  set_output_extension(in_name, out_name, ".o", report_);
}

// ---- Writing the file -----------------------------------------------------

void aout_format::pad_sections() {
  // The outer mask turns a full 4 into 0: length 5 gets 3 bytes, length 8 none. .bss has no bytes,
  // so only its length is rounded up.
  static const unsigned char nops[4] = {0x90, 0x90, 0x90, 0x90};
  append(text, nops, (4 - (text.len & 3)) & 3);
  append(data, nops, (4 - (data.len & 3)) & 3);
  bss.len = (bss.len + 3) & ~3u;
}

// Fields referring to .data or .bss hold offsets within that section; in the
// file the sections follow .text (and .data), so their start is added.
void aout_format::fix_section_relative(aout_section& s) {
  // Both section lengths must already be padded, or the added starts would not match the file.
  // References by symbol number are skipped, as their fields hold a distance from the symbol.
  for (const aout_reloc& r : s.relocs) {
    uint32_t add;
    if (r.symbol == -static_cast<int32_t>(AOUT_TYPE_DATA))
      add = text.len;
    else if (r.symbol == -static_cast<int32_t>(AOUT_TYPE_BSS))
      add = text.len + data.len;
    else
      continue;
    unsigned char field[4] = {0, 0, 0, 0};
    saa_read_at(s.data, r.address, field, r.width);
    uint32_t value = 0;
    // Reads and writes only the width of the relocation, low byte first. With .text 8 bytes long,
    // a field holding 4 that refers to .data becomes 12; a sum too large for a narrow field wraps.
    for (int i = r.width - 1; i >= 0; --i) value = value << 8 | field[i];
    value += add;
    for (int i = 0; i < r.width; ++i)
      field[i] = static_cast<unsigned char>(value >> (8 * i));
    saa_write_at(s.data, r.address, field, r.width);
  }
}

static void write_relocs(const aout_section& s, FILE* out) {
  for (const aout_reloc& r : s.relocs) {
    // Packs the target into the low 24 bits, with the kind and width above. A 4-byte pc-relative
    // field against .data has symbol -6 and kind 1, which gives 0x05000006.
    uint32_t word = static_cast<uint32_t>(r.symbol < 0 ? -r.symbol : r.symbol);
    word |= static_cast<uint32_t>(r.kind) << 24;
    if (r.width == 2)
      word |= 0x02000000;
    else if (r.width == 4)
      word |= 0x04000000;
    write_le32(static_cast<uint32_t>(r.address), out);
    write_le32(word, out);
  }
}

void aout_format::write_file() {
  uint32_t magic = bsd_mode ? (AOUT_MAGIC_BSD | pic_flag) : AOUT_MAGIC_LINUX;
  write_le32(magic, out);
  write_le32(text.len, out);
  write_le32(data.len, out);
  write_le32(bss.len, out);
  // symbol_count includes the extra size entries, so it must agree with what the symbol loop below
  // writes.
  write_le32(static_cast<uint32_t>(symbol_count) * AOUT_SYMBOL_SIZE, out);
  write_le32(0, out);  // entry point
  write_le32(static_cast<uint32_t>(text.relocs.size()) * AOUT_RELOC_SIZE, out);
  write_le32(static_cast<uint32_t>(data.relocs.size()) * AOUT_RELOC_SIZE, out);

  saa_write_to_file(text.data, out);
  saa_write_to_file(data.data, out);
  write_relocs(text, out);
  write_relocs(data, out);

  for (const aout_symbol& sym : symbols) {
    // Symbol values get the same section starts as the fields: offset 4 in .data behind 8 bytes of
    // .text becomes 12. Absolute and external symbols stay as they are.
    uint32_t value = static_cast<uint32_t>(sym.value);
    if ((sym.type & AOUT_TYPE_SECTION_MASK) == AOUT_TYPE_DATA)
      value += text.len;
    else if ((sym.type & AOUT_TYPE_SECTION_MASK) == AOUT_TYPE_BSS)
      value += text.len + data.len;
    write_le32(sym.strpos, out);
    write_le32(sym.type & ~AOUT_TYPE_SIZED, out);
    write_le32(value, out);
    // The second entry repeats the name and holds the size as its value; it is the one that
    // symbol_count allowed for. A size never settled is written as 0.
    if (sym.type & AOUT_TYPE_SIZED) {
      write_le32(sym.strpos, out);
      write_le32(AOUT_TYPE_SIZE_ENTRY, out);
      write_le32(static_cast<uint32_t>(sym.size), out);
    }
  }

  // The length word counts itself, which matches the offsets from 4 upwards in strpos.
  write_le32(static_cast<uint32_t>(strtab.size()) + 4, out);
  std::fwrite(strtab.data(), 1, strtab.size(), out);
}

// The order is fixed: padding settles the section lengths, the field fix-up needs those lengths,
// and writing needs both done.
void aout_format::fmt_finish(int) {
  // Relocations hold symbol numbers in 24 bits.
  if (symbol_count > AOUT_MAX_SYMBOLS)
    report(SEV_FATAL | DIAG_NO_POSITION,
           "too many symbols for the a.out format (%ld)",
           static_cast<long>(symbol_count));
  pad_sections();
  fix_section_relative(text);
  fix_section_relative(data);
  write_file();
  close_output_file(out, report);
  out = nullptr;
  release();
}

// Resetting each section also returns its segment to NO_SEG and first_local to -1. The special
// segments and pic_flag are left alone; fmt_init sets those anew.
void aout_format::release() {
  for (aout_section* s : {&text, &data, &bss}) {
    saa_destroy(s->data);
    *s = aout_section{};
  }
  symbols.clear();
  strtab.clear();
  symbol_count = 0;
  raa_destroy(extern_symbol);
  extern_symbol = nullptr;
  pending_size.clear();
}
