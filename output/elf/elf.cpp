// ELF relocatable objects: ELF32 for the i386 with REL relocations, and
// ELF64 for x86-64 with RELA relocations.  User sections, a comment section
// naming the assembler, the section-name and symbol string tables, the
// symbol table and one relocation section per user section with
// relocations.  Everything is collected in memory and written by
// fmt_finish; the two classes share every rule but the field widths and
// the relocation mapping.

#include "output/elf/elf.h"
#include "output/elf/elf_debug.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/corelib.h"
#include "core/name_index.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"

static const char* const elf_std_macros[] = {
    "%define __SECT__ [section .text]",
    "%macro __VEKT_CDecl__ 1",
    "%define $_%1 $%1",
    "%endmacro",
    nullptr,
};

inline constexpr uint32_t SHT_PROGBITS = 1;
inline constexpr uint32_t SHT_SYMTAB = 2;
inline constexpr uint32_t SHT_STRTAB = 3;
inline constexpr uint32_t SHT_NOBITS = 8;
inline constexpr uint32_t SHT_RELA = 4;
inline constexpr uint32_t SHT_REL = 9;

inline constexpr uint32_t SHF_WRITE = 1;
inline constexpr uint32_t SHF_ALLOC = 2;
inline constexpr uint32_t SHF_EXECINSTR = 4;

inline constexpr uint16_t SHN_UNDEF = 0;
inline constexpr uint16_t SHN_ABS = 0xFFF1;
inline constexpr uint16_t SHN_COMMON = 0xFFF2;

inline constexpr uint8_t STB_GLOBAL = 0x10;
inline constexpr uint8_t STT_OBJECT = 1;
inline constexpr uint8_t STT_FUNC = 2;
inline constexpr uint8_t STT_SECTION = 3;
inline constexpr uint8_t STT_FILE = 4;

inline constexpr uint8_t R_386_32 = 1;
inline constexpr uint8_t R_386_PC32 = 2;
inline constexpr uint8_t R_386_GOT32 = 3;
inline constexpr uint8_t R_386_PLT32 = 4;
inline constexpr uint8_t R_386_GOTOFF = 9;
inline constexpr uint8_t R_386_GOTPC = 10;

inline constexpr uint8_t R_X86_64_64 = 1;
inline constexpr uint8_t R_X86_64_PC32 = 2;
inline constexpr uint8_t R_X86_64_GOT32 = 3;
inline constexpr uint8_t R_X86_64_PLT32 = 4;
inline constexpr uint8_t R_X86_64_GOTPCREL = 9;
inline constexpr uint8_t R_X86_64_32 = 10;
inline constexpr uint8_t R_X86_64_32S = 11;
inline constexpr uint8_t R_X86_64_16 = 12;
inline constexpr uint8_t R_X86_64_PC16 = 13;
inline constexpr uint8_t R_X86_64_8 = 14;
inline constexpr uint8_t R_X86_64_GOTOFF64 = 25;
inline constexpr uint8_t R_X86_64_GOTPC32 = 26;
inline constexpr uint8_t R_X86_64_GOT64 = 27;
inline constexpr uint8_t R_X86_64_GOTPCREL64 = 28;
inline constexpr uint8_t R_X86_64_GOTPC64 = 29;

// Section headers start at 64 in both classes: the ELF32 header (52 bytes)
// is followed by 12 zero bytes, the ELF64 header fills the 64.
inline constexpr uint32_t ELF_SHDR_OFFSET = 64;
inline constexpr uint32_t ELF_CONTENTS_ALIGN = 16;

// The WRT names, in the order their segment numbers are taken.
// ELF64 has one more, for loading an address from the GOT RIP-relatively.
enum special_name { WRT_GOTPC, WRT_GOTOFF, WRT_GOT, WRT_PLT, WRT_SYM,
                    WRT_GOTPCREL, WRT_COUNT };
static const char* const special_names[WRT_COUNT] = {
    "..gotpc", "..gotoff", "..got", "..plt", "..sym", "..gotpcrel"};

// What differs between the two object classes.
struct elf_class {
  const char* long_name;
  const char* keyword;
  bool is64;
  uint16_t machine;
  uint32_t header_size, shdr_size, sym_size, rel_size;
  uint32_t rel_type;        // SHT_REL or SHT_RELA
  const char* rel_prefix;   // ".rel" or ".rela"
  uint32_t table_align;     // of the symbol and relocation tables
  int default_bits;
  const char* class_name;   // in messages
  int special_count;        // of special_names
};

static constexpr elf_class ELF32_CLASS = {
    "ELF32 (i386) object files (e.g. Linux)", "elf", false, 3,
    52, 40, 16, 8, SHT_REL, ".rel", 4, 32, "ELF32", WRT_GOTPCREL};
static constexpr elf_class ELF64_CLASS = {
    "ELF64 (x86-64) object files (e.g. Linux)", "elf64", true, 62,
    64, 64, 24, 24, SHT_RELA, ".rela", 8, 64, "ELF64", WRT_COUNT};

// Section indices from SHN_LORESERVE up mean something else; keep every
// header index (user and fixed sections together) below it.
inline constexpr size_t ELF_MAX_USER_SECTIONS = 32000;

static const char* const elf_comment_format = "The Harnoly Assembler %s";
static const char* const elf_comment_version = "0.98.36";

// Section attribute words that set or clear one flag; the last word about
// a flag wins.
struct section_flag_word {
  const char* word;
  uint32_t flag;
  bool set;
};
static const section_flag_word section_flag_words[] = {
    {"alloc", SHF_ALLOC, true},      {"noalloc", SHF_ALLOC, false},
    {"exec", SHF_EXECINSTR, true},   {"noexec", SHF_EXECINSTR, false},
    {"write", SHF_WRITE, true},      {"nowrite", SHF_WRITE, false},
};

static const section_flag_word* find_flag_word(const char* word) {
  for (const section_flag_word& f : section_flag_words)
    if (str_icmp(word, f.word) == 0) return &f;
  return nullptr;
}

static const char* const reserved_section_names[] = {
    ".comment", ".shstrtab", ".symtab", ".strtab"};

// What a relocation refers to until the symbol table's layout is known.
enum class reloc_target : uint8_t { absolute, section, global };

// The symbol and relocation tables go to the file in large writes: a
// byte at a time through stdio cost more than building the entries.
// Each table ends with flush, before the padding goes straight to the file.
class table_writer {
 public:
  table_writer(FILE* out, bool is64) : out_(out), is64_(is64) {}
  table_writer(const table_writer&) = delete;
  table_writer& operator=(const table_writer&) = delete;

  void u8(uint8_t v) { put(v, 1); }
  void le16(uint16_t v) { put(v, 2); }
  void le32(uint32_t v) { put(v, 4); }
  // An address, offset or size field: 4 bytes in ELF32, 8 in ELF64.
  void word(uint64_t v) { put(v, is64_ ? 8 : 4); }
  void flush() {
    if (used_) std::fwrite(buffer_, 1, used_, out_);
    used_ = 0;
  }

 private:
  void put(uint64_t v, size_t bytes) {
    if (sizeof buffer_ - used_ < bytes) flush();
    for (size_t i = 0; i < bytes; ++i) buffer_[used_++] = static_cast<unsigned char>(v >> (8 * i));
  }

  FILE* out_;
  bool is64_;
  size_t used_ = 0;
  unsigned char buffer_[64 * 1024];  // large writes past the stream's own buffer
};

struct elf_reloc {
  uint32_t offset;  // of the field in its section
  reloc_target target;
  uint8_t type;
  uint32_t index;  // section list position or global number
  int64_t addend;  // RELA only: REL keeps the addend in the field
};

struct elf_section {
  saa* data;  // PROGBITS only, made when the first byte arrives
  uint32_t len;
  int32_t segment;
  uint32_t type;
  uint32_t align;
  uint32_t flags;
  std::string name;
  uint32_t name_pos;  // in the section-name table
  std::vector<elf_reloc> relocs;
  // Global symbols of this section by value; at equal values the most
  // recently defined one, as the "..got" and "..sym" searches want it.
  std::map<int32_t, size_t> globals;
};

struct section_header {
  uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
};

struct elf_symbol {
  uint32_t name_pos;
  int32_t value;
  uint32_t size;
  uint16_t section;
  uint8_t info;
  int32_t global_number;  // -1 for a local
  uint8_t announced_as;   // fmt_symbol's is_global, part of the name key
  bool repeated;          // a local announced again: merged into the first
};

class elf_format final : public out_format {
 public:
  explicit elf_format(const elf_class& cls_)
      : out_format(cls_.long_name, cls_.keyword,
                   cls_.is64 ? elf64_debug_list() : elf32_debug_list(),
                   elf_std_macros),
        cls(cls_) {}
  // A run that ends in errors never reaches fmt_finish.
  ~elf_format() { release(); }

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
  bool fmt_joins_rawdata(int32_t segto) const override;

 private:
  int find_section(int32_t segment) const;
  int create_section(const std::string& name);
  int text_section_for(int32_t segment);
  void append(elf_section& s, const void* bytes, uint32_t n);
  void store_output(int32_t segto, const void* data, uint32_t type,
                    int32_t segment, int32_t wrt);
  bool add_reloc(elf_section& s, int32_t segment, uint8_t type,
                 int64_t addend = 0);
  void output_address32(elf_section& s, uint32_t kind, uint32_t length,
                        int32_t value, int32_t segment, int32_t wrt);
  void output_address64(elf_section& s, uint32_t kind, uint32_t length,
                        int64_t value, int32_t segment, int32_t wrt,
                        bool sign_extended);
  void set_new_addend(elf_section& s, int64_t addend);
  int64_t gotpcrel_reloc(elf_section& s, int32_t segment, int64_t value,
                         uint8_t type, int64_t extra);
  void write_word(uint64_t value);
  void write_section_header(const section_header& h);
  void write_symbol(table_writer& table, uint32_t name, int32_t value,
                    uint64_t size, uint8_t info, uint16_t shndx);
  int32_t global_reloc(elf_section& s, int32_t segment, int32_t value,
                       uint8_t type, bool exact);
  void set_symbol_type(elf_symbol& sym, size_t index, const char* special);
  expr_term* evaluate_text(const char* text, int* forward, int critical);
  void settle_pending_size(const char* name, const char* special);
  bool has_name(const elf_symbol& sym, std::string_view name) const;
  void merge_locals();
  void drop_repeated_names();
  uint32_t final_symbol_index(const elf_reloc& r) const;
  void add_debug_sections();
  void release();

  const elf_class& cls;
  FILE* out = nullptr;
  report_fn report = nullptr;
  evaluator_fn evaluator = nullptr;
  // The input file's name for the file symbol.  The driver asks for the
  // output name only when -o did not give one, so without that call the
  // name comes from the command line itself.
  std::string source_name;
  bool source_named = false;

  std::vector<elf_section> sections;
  // Section list position + 1 by segment number / 2 (sections take even
  // numbers from seg_alloc): output looks its section up on every call.
  std::vector<int> section_by_segment;
  std::unordered_map<std::string, int> section_by_name;

  std::vector<elf_symbol> symbols;  // in order of announcement
  // Announced names (keyed with their binding class), so that a repeated
  // announcement updates its symbol instead of adding a second one; the
  // names are those in strtab.  Globals are found at once, since output
  // looks them up.  Locals, almost all the symbols, are appended as they
  // come and merged in one sweep with the index fetched ahead: a lookup per
  // announcement waited on a cache miss each time.
  name_index symbol_by_name;  // globals and commons
  name_index local_by_name;
  size_t locals_merged = 0;    // symbols before this are merged
  uint32_t repeated_count = 0;  // locals merged away
  size_t strtab_base = 0;       // strtab before the symbol names
  uint32_t local_count = 0;
  uint32_t global_count = 0;
  raa* global_by_segment = nullptr;  // segment -> global number + 1
  std::unordered_map<std::string, size_t> pending_size;

  std::string strtab;
  std::string shstrtab;
  int32_t special_segment[WRT_COUNT] = {};
  int32_t text_segment = NO_SEG;
};

static elf_format the_elf_format(ELF32_CLASS);
static elf_format the_elf64_format(ELF64_CLASS);

out_format* elf_output_format() { return &the_elf_format; }
out_format* elf64_output_format() { return &the_elf64_format; }

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

static uint32_t align_up(uint32_t x, uint32_t a) { return (x + a - 1) & ~(a - 1); }

void elf_format::fmt_init(FILE* out_file, report_fn report_,
                          define_symbol_fn define_symbol,
                          evaluator_fn evaluator_) {
  release();
  out = out_file;
  report = report_;
  evaluator = evaluator_;
  global_by_segment = raa_create();
  if (!source_named) source_name = input_name;
  strtab.assign(1, '\0');
  strtab += source_name;
  strtab += '\0';
  strtab_base = strtab.size();
  shstrtab.assign(1, '\0');
  current_debug->dbg_init(this, nullptr, out_file, report_);
  // A name the class lacks keeps a segment number no reference can carry.
  for (int i = 0; i < WRT_COUNT; ++i) special_segment[i] = INT32_MIN;
  for (int i = 0; i < cls.special_count; ++i) {
    special_segment[i] = seg_alloc() + 1;
    if (define_symbol)
      define_symbol(special_names[i], special_segment[i], 0, nullptr, 0, 0,
                    this, report);
  }
  text_segment = seg_alloc();
}

int elf_format::fmt_option(int, char**) { return 0; }

int elf_format::find_section(int32_t segment) const {
  if (segment < 0 || (segment & 1)) return -1;
  size_t at = static_cast<size_t>(segment) >> 1;
  return at < section_by_segment.size() ? section_by_segment[at] - 1 : -1;
}

// A new section with the defaults its name calls for.
int elf_format::create_section(const std::string& name) {
  elf_section s{};
  s.name = name;
  s.type = SHT_PROGBITS;
  if (name == ".text") {
    s.flags = SHF_ALLOC | SHF_EXECINSTR;
    s.align = 16;
  } else if (name == ".data") {
    s.flags = SHF_ALLOC | SHF_WRITE;
    s.align = 4;
  } else if (name == ".bss") {
    s.type = SHT_NOBITS;
    s.flags = SHF_ALLOC | SHF_WRITE;
    s.align = 4;
  } else if (cls.is64 && name == ".note.GNU-stack") {
    // Only its presence matters: it asks for a non-executable stack.
    s.flags = 0;
    s.align = 1;
  } else {
    s.flags = SHF_ALLOC;
    s.align = 1;
  }
  s.segment = name == ".text" ? text_segment : seg_alloc();
  s.name_pos = static_cast<uint32_t>(shstrtab.size());
  shstrtab += name;
  shstrtab += '\0';
  int index = static_cast<int>(sections.size());
  size_t at = static_cast<size_t>(s.segment) >> 1;
  if (at >= section_by_segment.size()) section_by_segment.resize(at + 1, 0);
  section_by_segment[at] = index + 1;
  section_by_name[name] = index;
  sections.push_back(std::move(s));
  return index;
}

// Output or a label arrived for a segment that is no section yet: that can
// only be the default `.text', made on first use.
int elf_format::text_section_for(int32_t segment) {
  char name[] = ".text";
  int bits = cls.default_bits;
  int32_t made = fmt_section(name, 2, &bits);
  if (made != segment) {
    report(SEV_PANIC, "strange segment conditions in ELF driver");
    return -1;
  }
  return find_section(made);
}

int32_t elf_format::fmt_section(char* name, int pass, int* bits_ref) {
  if (!name) {
    if (bits_ref) *bits_ref = cls.default_bits;
    return text_segment;
  }
  const char* p = skip_blanks(name);
  const char* start = p;
  while (*p && !is_blank(*p)) ++p;
  std::string sect_name(start, p);
  if (sect_name.empty()) return -1;

  bool any_attribute = false;
  bool have_type = false, have_align = false;
  uint32_t type = SHT_PROGBITS, align = 1, set_flags = 0, clear_flags = 0;
  while (*(p = skip_blanks(p))) {
    const char* word = p;
    while (*p && !is_blank(*p)) ++p;
    std::string w(word, p);
    auto is = [&](const char* keyword) { return str_icmp(w.c_str(), keyword) == 0; };
    if (str_nicmp(w.c_str(), "align=", 6) == 0) {
      uint64_t value = 0;
      for (const char* d = w.c_str() + 6; *d >= '0' && *d <= '9'; ++d) {
        value = value * 10 + static_cast<uint64_t>(*d - '0');
        if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
      }
      if (value == 0) value = 1;
      if (value & (value - 1)) {
        report(SEV_ERROR, "section alignment %d is not a power of two",
               static_cast<int>(value));
        value = 1;
      }
      align = static_cast<uint32_t>(value);
      have_align = any_attribute = true;
    } else if (const section_flag_word* f = find_flag_word(w.c_str())) {
      set_flags = f->set ? set_flags | f->flag : set_flags & ~f->flag;
      clear_flags = f->set ? clear_flags & ~f->flag : clear_flags | f->flag;
      any_attribute = true;
    } else if (is("progbits")) {
      type = SHT_PROGBITS, have_type = any_attribute = true;
    } else if (is("nobits")) {
      type = SHT_NOBITS, have_type = any_attribute = true;
    }
  }

  for (const char* reserved : reserved_section_names)
    if (sect_name == reserved) {
      report(SEV_ERROR, "attempt to redefine reserved sectionname `%s'",
             sect_name.c_str());
      return -1;
    }

  auto found = section_by_name.find(sect_name);
  if (found != section_by_name.end()) {
    if (pass == 1 && any_attribute)
      report(SEV_WARNING,
             "section attributes ignored on redeclaration of section `%s'",
             sect_name.c_str());
    return sections[found->second].segment;
  }

  if (sections.size() >= ELF_MAX_USER_SECTIONS)
    report(SEV_ERROR, "too many sections for an %s object", cls.class_name);
  int index = create_section(sect_name);
  elf_section& s = sections[index];
  if (have_type) s.type = type;
  if (have_align) s.align = align;
  s.flags = (s.flags | set_flags) & ~clear_flags;
  return s.segment;
}

// The text after the first word of a special text and the blanks after it.
static const char* after_first_word(const char* special, size_t* word_len) {
  const char* word = skip_blanks(special);
  const char* p = word;
  while (*p && !is_blank(*p)) ++p;
  *word_len = static_cast<size_t>(p - word);
  return skip_blanks(p);
}

// Evaluates text with the scanner while a line may be half parsed: the
// parser's scan position is put back and its word copies are left alone.
expr_term* elf_format::evaluate_text(const char* text, int* forward,
                                     int critical) {
  return scan_evaluate_text(evaluator, text, forward, critical, report);
}

void elf_format::set_symbol_type(elf_symbol& sym, size_t index,
                                 const char* special) {
  size_t n = 0;
  const char* word = skip_blanks(special);
  const char* rest = after_first_word(special, &n);
  if (str_nicmp(word, "function", n) == 0)
    sym.info |= STT_FUNC;
  else if (str_nicmp(word, "data", n) == 0 || str_nicmp(word, "object", n) == 0)
    sym.info |= STT_OBJECT;
  else
    report(SEV_ERROR, "unrecognised symbol type `%.*s'", static_cast<int>(n),
           word);
  if (!*rest) return;
  int forward = 0;
  expr_term* e = evaluate_text(rest, &forward, 0);
  if (forward & EVAL_FLAG_FORWARD) {
    pending_size[strtab.c_str() + sym.name_pos] = index;
  } else if (e) {
    if (vec_is_number(e))
      sym.size = static_cast<uint32_t>(vec_number(e));
    else
      report(SEV_ERROR, "cannot use relocatable expression as symbol size");
  }
}

// The final-pass repetition of a declaration whose size was a forward
// reference: every name is known now.
void elf_format::settle_pending_size(const char* name, const char* special) {
  auto it = pending_size.find(name);
  if (it == pending_size.end() &&
      (settings.global_prefix[0] || settings.global_suffix[0]))
    it = pending_size.find(std::string(settings.global_prefix) + name +
                           settings.global_suffix);
  if (it == pending_size.end() || !special) return;
  size_t index = it->second;
  pending_size.erase(it);
  size_t n;
  const char* rest = after_first_word(special, &n);
  expr_term* e = evaluate_text(rest, nullptr, 1);
  if (!e) return;
  if (vec_is_number(e))
    symbols[index].size = static_cast<uint32_t>(vec_number(e));
  else
    report(SEV_ERROR, "cannot use relocatable expression as symbol size");
}

void elf_format::fmt_symbol(const char* name, int32_t segment, int32_t offset,
                            int is_global, const char* special) {
  if (name[0] == '.' && name[1] == '.' && name[2] != '@') {
    for (int i = 0; i < cls.special_count; ++i)
      if (std::strcmp(name, special_names[i]) == 0) return;
    report(SEV_ERROR, "unrecognised special symbol `%s'", name);
    return;
  }
  if (is_global == 3) {
    settle_pending_size(name, special);
    return;
  }

  int section_index = -1;
  uint16_t shndx = SHN_ABS;
  if (segment != NO_SEG) {
    section_index = find_section(segment);
    if (section_index < 0 && segment == text_segment)
      section_index = text_section_for(segment);
    shndx = section_index >= 0 ? static_cast<uint16_t>(section_index + 1)
                               : SHN_UNDEF;
  }

  std::string_view key(name);
  if (!is_global && !special) {
    elf_symbol sym{};
    sym.name_pos = static_cast<uint32_t>(strtab.size());
    strtab.append(key.data(), key.size() + 1);  // with its zero byte
    sym.section = shndx;
    sym.value = offset;
    sym.global_number = -1;
    ++local_count;
    symbols.push_back(sym);
    return;
  }
  // A local with a special text is refused once, not at each repetition.
  if (!is_global) merge_locals();

  // A stabilising pass that runs again announces every name again; the
  // symbol follows the newer value rather than appearing twice.
  name_index& by_name = is_global ? symbol_by_name : local_by_name;
  uint64_t hash = name_hash(key);
  uint32_t seen = by_name.find(key, hash, [&](uint32_t i, std::string_view k) {
    return symbols[i].announced_as == is_global && has_name(symbols[i], k);
  });
  if (seen != name_index::NONE) {
    elf_symbol& sym = symbols[seen];
    if (is_global == 2 || sym.section == SHN_UNDEF) return;
    if (sym.global_number >= 0 && section_index >= 0) {
      auto& globals = sections[section_index].globals;
      auto old = globals.find(sym.value);
      if (old != globals.end() && old->second == seen) globals.erase(old);
      globals[offset] = seen;
    }
    sym.value = offset;
    return;
  }

  size_t index = symbols.size();
  by_name.insert(hash, static_cast<uint32_t>(index));
  if (!is_global) locals_merged = index + 1;
  elf_symbol sym{};
  sym.announced_as = static_cast<uint8_t>(is_global);
  sym.name_pos = static_cast<uint32_t>(strtab.size());
  strtab.append(key.data(), key.size() + 1);  // with its zero byte
  sym.info = is_global ? STB_GLOBAL : 0;
  sym.section = shndx;
  sym.global_number = -1;
  bool special_used = false;

  if (is_global == 2) {
    sym.section = SHN_COMMON;
    sym.size = static_cast<uint32_t>(offset);
    sym.value = 0;
    if (special) {
      int error = 0;
      sym.value = read_number(special, &error);
      uint32_t v = static_cast<uint32_t>(sym.value);
      if (error)
        report(SEV_ERROR, "alignment constraint `%s' is not a valid number",
               special);
      else if (v & (v - 1))
        report(SEV_ERROR, "alignment constraint `%s' is not a power of two",
               special);
      special_used = true;
    }
  } else {
    sym.value = sym.section == SHN_UNDEF ? 0 : offset;
  }

  bool typed = false;
  if (is_global) {
    sym.global_number = static_cast<int32_t>(global_count++);
    if (sym.section == SHN_UNDEF || sym.section == SHN_COMMON) {
      if (segment >= 0)
        global_by_segment =
            raa_write(global_by_segment, segment, sym.global_number + 1);
    } else if (section_index >= 0) {
      sections[section_index].globals[sym.value] = index;
      typed = special != nullptr;
    }
  } else {
    ++local_count;
  }
  symbols.push_back(sym);

  if (typed) {
    set_symbol_type(symbols[index], index, special);
    special_used = true;
  }
  if (special && !special_used)
    report(SEV_ERROR, "no special symbol features supported here");
}

bool elf_format::has_name(const elf_symbol& sym, std::string_view name) const {
  const char* stored = strtab.c_str() + sym.name_pos;
  return std::strncmp(stored, name.data(), name.size()) == 0 && !stored[name.size()];
}

// Locals announced since the last sweep join the index, or, when their
// name is there, give the first symbol of that name their value, as an
// announcement found at once would have.
void elf_format::merge_locals() {
  const size_t end = symbols.size();
  size_t pending = 0;
  for (size_t i = locals_merged; i < end; ++i)
    if (symbols[i].global_number < 0) ++pending;
  local_by_name.reserve(pending);

  // A few names ahead are hashed and their index places fetched.
  constexpr size_t AHEAD = 16;
  struct ahead { size_t index; uint64_t hash; } ring[AHEAD];
  size_t head = 0, filled = 0, next = locals_merged;
  auto fetch = [&] {
    while (next < end && symbols[next].global_number >= 0) ++next;
    if (next == end) return false;
    uint64_t h = name_hash(strtab.c_str() + symbols[next].name_pos);
    local_by_name.prefetch(h);
    ring[(head + filled++) % AHEAD] = {next++, h};
    return true;
  };
  while (filled < AHEAD && fetch()) {}
  while (filled) {
    ahead a = ring[head];
    head = (head + 1) % AHEAD;
    --filled;
    fetch();
    std::string_view key(strtab.c_str() + symbols[a.index].name_pos);
    uint32_t first = local_by_name.find(key, a.hash, [&](uint32_t i, std::string_view k) {
      return has_name(symbols[i], k);
    });
    if (first == name_index::NONE) {
      local_by_name.insert(a.hash, static_cast<uint32_t>(a.index));
      continue;
    }
    if (symbols[first].section != SHN_UNDEF)
      symbols[first].value = symbols[a.index].value;
    symbols[a.index].repeated = true;
    --local_count;
    ++repeated_count;
  }
  locals_merged = end;
}

// The string table keeps one copy of each name, in the order of the
// symbols, as if repeated locals had never been appended.
void elf_format::drop_repeated_names() {
  if (!repeated_count) return;
  std::string names = strtab.substr(0, strtab_base);
  for (elf_symbol& sym : symbols) {
    if (sym.repeated) continue;
    std::string_view name(strtab.c_str() + sym.name_pos);
    sym.name_pos = static_cast<uint32_t>(names.size());
    names.append(name.data(), name.size() + 1);
  }
  strtab.swap(names);
}

// The buffer is made on first use: sections that stay empty cost nothing.
void elf_format::append(elf_section& s, const void* bytes, uint32_t n) {
  if (!n) return;
  if (!s.data) s.data = saa_create(1);
  saa_append_bytes(s.data, bytes, static_cast<int32_t>(n));  // null: zeros
  s.len += n;
}

// A relocation at the section's current end against a segment: a section
// symbol, the absolute pseudo-section or the symbol of an external.
bool elf_format::add_reloc(elf_section& s, int32_t segment, uint8_t type,
                           int64_t addend) {
  elf_reloc r{s.len, reloc_target::absolute, type, 0, addend};
  if (segment != NO_SEG) {
    int target = find_section(segment);
    if (target >= 0) {
      r.target = reloc_target::section;
      r.index = static_cast<uint32_t>(target);
    } else {
      int32_t number = raa_get(global_by_segment, segment);
      if (number == 0) {
        report(SEV_ERROR,
               "unable to find a suitable global symbol for this reference");
        return false;
      }
      r.target = reloc_target::global;
      r.index = static_cast<uint32_t>(number - 1);
    }
  }
  s.relocs.push_back(r);
  return true;
}

// A relocation against a global symbol near the target instead of the
// section symbol (the linker needs the symbol for GOT entries); returns
// the addend left in the field.
int32_t elf_format::global_reloc(elf_section& s, int32_t segment,
                                 int32_t value, uint8_t type, bool exact) {
  int target = find_section(segment);
  if (target < 0) {
    if (exact && value != 0)
      report(SEV_ERROR,
             "unable to find a suitable global symbol for this reference");
    else
      add_reloc(s, segment, type);
    return value;
  }
  const auto& globals = sections[target].globals;
  auto it = globals.end();
  if (exact) {
    it = globals.find(value);
  } else {
    it = globals.upper_bound(value);
    it = it == globals.begin() ? globals.end() : std::prev(it);
  }
  if (it == globals.end()) {
    report(SEV_ERROR,
           "unable to find a suitable global symbol for this reference");
    return 0;
  }
  const elf_symbol& sym = symbols[it->second];
  s.relocs.push_back({s.len, reloc_target::global, type,
                      static_cast<uint32_t>(sym.global_number), 0});
  return static_cast<int32_t>(static_cast<uint32_t>(value) -
                              static_cast<uint32_t>(sym.value));
}

// Into a section with contents nothing warns, and the line table keeps a
// row per source line, not per call.
bool elf_format::fmt_joins_rawdata(int32_t segto) const {
  if (segto == NO_SEG) return false;
  int index = find_section(segto);
  return index >= 0 && sections[index].type == SHT_PROGBITS;
}

// The debug format learns where each call's bytes went.
void elf_format::fmt_output(int32_t segto, const void* data, uint32_t type,
                            int32_t segment, int32_t wrt) {
  int index = find_section(segto);
  const uint32_t before = index >= 0 ? sections[index].len : 0;
  store_output(segto, data, type, segment, wrt);
  if (index < 0) index = find_section(segto);
  if (index < 0 || sections[index].type != SHT_PROGBITS ||
      sections[index].len == before)
    return;
  elf_debug_output where{segto, before, sections[index].len - before};
  current_debug->dbg_output(ELF_DEBUG_OUTPUT, &where);
}

void elf_format::store_output(int32_t segto, const void* data, uint32_t type,
                              int32_t segment, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
  const bool sign_extended = kind == OUT_ADDR && (type & OUT_SIGN_EXTENDED);
  if (kind == OUT_ADDR) type &= ~OUT_SIGN_EXTENDED;
  uint32_t length = type & OUT_LEN_MASK;

  if (segto == NO_SEG) {
    if (kind != OUT_RESV)
      report(SEV_ERROR, "attempt to assemble code in [ABSOLUTE] space");
    return;
  }

  int index = find_section(segto);
  if (index < 0) index = text_section_for(segto);
  if (index < 0) return;
  elf_section& s = sections[index];

  if (s.type == SHT_NOBITS) {
    if (kind != OUT_RESV)
      report(SEV_WARNING,
             "attempt to initialise memory in BSS section `%s': ignored",
             s.name.c_str());
    if (kind == OUT_REL2ADR)
      length = 2;
    else if (kind == OUT_REL4ADR)
      length = 4;
    s.len += length;
    return;
  }

  switch (kind) {
    case OUT_RESV:
      report(SEV_WARNING,
             "uninitialised space declared in non-BSS section `%s': zeroing",
             s.name.c_str());
      append(s, nullptr, length);
      return;
    case OUT_RAWDATA:
      if (segment != NO_SEG)
        report(SEV_PANIC, "OUT_RAWDATA with other than NO_SEG");
      append(s, data, length);
      return;
    case OUT_ADDR:
    case OUT_REL2ADR:
    case OUT_REL4ADR:
      break;
    default:
      return;
  }
  if (kind == OUT_REL4ADR && segment == segto && wrt == NO_SEG)
    report(SEV_PANIC, "intra-segment OUT_REL4ADR");
  if (cls.is64) {
    int64_t value = 0;
    if (kind == OUT_ADDR && length == 8)
      std::memcpy(&value, data, sizeof value);
    else {
      int32_t v32;
      std::memcpy(&v32, data, sizeof v32);
      value = v32;
    }
    output_address64(s, kind, length, value, segment, wrt, sign_extended);
  } else {
    int32_t value = 0;
    if (kind == OUT_ADDR || kind == OUT_REL4ADR)
      std::memcpy(&value, data, sizeof value);
    output_address32(s, kind, length, value, segment, wrt);
  }
}

// The i386 mapping: REL relocations, the addend stays in the field.
void elf_format::output_address32(elf_section& s, uint32_t kind,
                                  uint32_t length, int32_t value,
                                  int32_t segment, int32_t wrt) {
  uint8_t field[4];
  switch (kind) {
    case OUT_ADDR: {
      if (segment != NO_SEG) {
        if (segment & 1) {
          report(SEV_ERROR,
                 "ELF format does not support segment base references");
        } else if (wrt == NO_SEG) {
          add_reloc(s, segment, R_386_32);
        } else if (wrt == special_segment[WRT_GOTPC]) {
          add_reloc(s, segment, R_386_GOTPC);
          value = static_cast<int32_t>(static_cast<uint32_t>(value) + s.len);
        } else if (wrt == special_segment[WRT_GOTOFF]) {
          add_reloc(s, segment, R_386_GOTOFF);
        } else if (wrt == special_segment[WRT_GOT]) {
          value = global_reloc(s, segment, value, R_386_GOT32, true);
        } else if (wrt == special_segment[WRT_SYM]) {
          value = global_reloc(s, segment, value, R_386_32, false);
        } else if (wrt == special_segment[WRT_PLT]) {
          report(SEV_ERROR,
                 "ELF format cannot produce non-PC-relative PLT references");
        } else {
          report(SEV_ERROR, "ELF format does not support this use of WRT");
        }
        if (length != 4)
          report(SEV_ERROR,
                 "ELF format does not support non-32-bit relocations");
      }
      uint32_t width = length < 4 ? length : 4;
      for (uint32_t i = 0; i < width; ++i)
        field[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
      append(s, field, width);
      break;
    }

    case OUT_REL2ADR:
      report(SEV_ERROR, "ELF format does not support 16-bit relocations");
      break;

    case OUT_REL4ADR: {
      if (segment != NO_SEG && (segment & 1)) {
        report(SEV_ERROR,
               "ELF format does not support segment base references");
      } else if (wrt == NO_SEG) {
        add_reloc(s, segment, R_386_PC32);
      } else if (wrt == special_segment[WRT_PLT]) {
        add_reloc(s, segment, R_386_PLT32);
      } else if (wrt == special_segment[WRT_GOTPC] ||
                 wrt == special_segment[WRT_GOTOFF] ||
                 wrt == special_segment[WRT_GOT]) {
        report(SEV_ERROR, "ELF format cannot produce PC-relative GOT references");
      } else {
        report(SEV_ERROR, "ELF format does not support this use of WRT");
      }
      uint32_t field_value = static_cast<uint32_t>(value) - length;
      for (int i = 0; i < 4; ++i)
        field[i] = static_cast<uint8_t>(field_value >> (8 * i));
      append(s, field, 4);
      break;
    }

    default:
      break;
  }
}

// The addend of a relocation made for the field at the section's end (by
// global_reloc, which leaves the remainder to its caller).
void elf_format::set_new_addend(elf_section& s, int64_t addend) {
  if (!s.relocs.empty() && s.relocs.back().offset == s.len)
    s.relocs.back().addend = addend;
}

// A GOT entry's address: an external's entry takes the whole value as its
// addend; a symbol of this object must be a global exactly at the value.
// Returns the addend, `extra' included.
int64_t elf_format::gotpcrel_reloc(elf_section& s, int32_t segment,
                                   int64_t value, uint8_t type, int64_t extra) {
  if (find_section(segment) < 0) {
    add_reloc(s, segment, type);
    return value + extra;
  }
  return global_reloc(s, segment, static_cast<int32_t>(value), type, true) +
         extra;
}

// The x86-64 mapping: RELA relocations, the addend in the entry and zero
// in the field, as the psABI's linkers expect.  A field with no target
// holds its value.
void elf_format::output_address64(elf_section& s, uint32_t kind,
                                  uint32_t length, int64_t value,
                                  int32_t segment, int32_t wrt,
                                  bool sign_extended) {
  const uint32_t width = kind == OUT_ADDR ? length : kind == OUT_REL2ADR ? 2 : 4;
  auto put_field = [&](uint64_t field_value) {
    uint8_t field[8];
    for (uint32_t i = 0; i < width && i < 8; ++i)
      field[i] = static_cast<uint8_t>(field_value >> (8 * i));
    append(s, field, width < 8 ? width : 8);
  };
  auto narrow = [&](uint8_t type16, uint8_t type8) {
    report(SEV_WARNING | (WARN_GNU_ELF_EXTENSIONS << 8),
           "using 8- or 16-bit relocation in ELF, a GNU extension");
    return width == 2 ? type16 : type8;
  };
  if (segment != NO_SEG && (segment & 1)) {
    report(SEV_ERROR, "ELF format does not support segment base references");
    put_field(0);
    return;
  }

  if (kind == OUT_ADDR) {
    if (segment == NO_SEG) {
      put_field(static_cast<uint64_t>(value));
      return;
    }
    if (width != 8 && width != 4 && width != 2 && width != 1) {
      report(SEV_ERROR, "ELF64 format does not support %u-byte relocations",
             width);
      put_field(0);
      return;
    }
    int64_t addend = value;
    if (wrt == NO_SEG || wrt == special_segment[WRT_SYM]) {
      uint8_t type = width == 8   ? R_X86_64_64
                     : width == 4 ? (sign_extended ? R_X86_64_32S : R_X86_64_32)
                                  : narrow(R_X86_64_16, R_X86_64_8);
      if (wrt == NO_SEG)
        add_reloc(s, segment, type, addend);
      else
        addend = global_reloc(s, segment, static_cast<int32_t>(value), type,
                              false);
    } else if (wrt == special_segment[WRT_GOTPC] && width >= 4) {
      add_reloc(s, segment, width == 8 ? R_X86_64_GOTPC64 : R_X86_64_GOTPC32,
                addend + s.len);
    } else if (wrt == special_segment[WRT_GOTOFF] && width == 8) {
      add_reloc(s, segment, R_X86_64_GOTOFF64, addend);
    } else if (wrt == special_segment[WRT_GOT] && width >= 4) {
      addend = global_reloc(s, segment, static_cast<int32_t>(value),
                            width == 8 ? R_X86_64_GOT64 : R_X86_64_GOT32, true);
    } else if (wrt == special_segment[WRT_GOTPCREL] && width >= 4) {
      addend = gotpcrel_reloc(
          s, segment, value, width == 8 ? R_X86_64_GOTPCREL64 : R_X86_64_GOTPCREL,
          0);
    } else if (wrt == special_segment[WRT_PLT]) {
      report(SEV_ERROR,
             "ELF format cannot produce non-PC-relative PLT references");
    } else if (wrt == special_segment[WRT_GOTPC] ||
               wrt == special_segment[WRT_GOTOFF] ||
               wrt == special_segment[WRT_GOT] ||
               wrt == special_segment[WRT_GOTPCREL]) {
      report(SEV_ERROR, "ELF64 format does not support %u-byte GOT references",
             width);
    } else {
      report(SEV_ERROR, "ELF format does not support this use of WRT");
    }
    set_new_addend(s, addend);
    put_field(0);
    return;
  }

  // A relative field: the distance to the end of the instruction is part
  // of the addend, since the psABI measures from the field itself.
  const int64_t addend = value - static_cast<int64_t>(length);
  if (kind == OUT_REL2ADR) {
    if (wrt == NO_SEG)
      add_reloc(s, segment, narrow(R_X86_64_PC16, 0), addend);
    else
      report(SEV_ERROR, "ELF format does not support this use of WRT");
  } else if (wrt == NO_SEG) {
    add_reloc(s, segment, R_X86_64_PC32, addend);
  } else if (wrt == special_segment[WRT_PLT]) {
    add_reloc(s, segment, R_X86_64_PLT32, addend);
  } else if (wrt == special_segment[WRT_GOTPCREL]) {
    set_new_addend(s, gotpcrel_reloc(s, segment, value, R_X86_64_GOTPCREL,
                                     -static_cast<int64_t>(length)));
  } else if (wrt == special_segment[WRT_GOTPC]) {
    add_reloc(s, segment, R_X86_64_GOTPC32, addend);
  } else if (wrt == special_segment[WRT_GOTOFF] ||
             wrt == special_segment[WRT_GOT]) {
    report(SEV_ERROR, "ELF format cannot produce PC-relative GOT references");
  } else {
    report(SEV_ERROR, "ELF format does not support this use of WRT");
  }
  put_field(0);
}

int32_t elf_format::fmt_base_segment(int32_t segment) { return segment; }

int elf_format::fmt_directive(char*, char*, int) { return 0; }

void elf_format::fmt_output_name(const char* in_name, char* out_name,
                                 report_fn report_) {
  source_name = in_name;
  source_named = true;
  set_output_extension(in_name, out_name, ".o", report_);
}

uint32_t elf_format::final_symbol_index(const elf_reloc& r) const {
  switch (r.target) {
    case reloc_target::absolute:
      return 2;
    case reloc_target::section:
      return r.index + 3;
    case reloc_target::global:
      break;
  }
  return r.index + static_cast<uint32_t>(sections.size()) + 3 + local_count;
}

// An address, offset or size field: 4 bytes in ELF32, 8 in ELF64.
void elf_format::write_word(uint64_t value) {
  write_le32(static_cast<uint32_t>(value), out);
  if (cls.is64) write_le32(static_cast<uint32_t>(value >> 32), out);
}

void elf_format::write_section_header(const section_header& h) {
  write_le32(h.name, out);
  write_le32(h.type, out);
  write_word(h.flags);
  write_word(h.addr);
  write_word(h.offset);
  write_word(h.size);
  write_le32(h.link, out);
  write_le32(h.info, out);
  write_word(h.align);
  write_word(h.entsize);
}

// ELF64 moves the value and size behind the one-byte fields.
void elf_format::write_symbol(table_writer& table, uint32_t name, int32_t value,
                              uint64_t size, uint8_t info, uint16_t shndx) {
  table.le32(name);
  if (!cls.is64) {
    table.le32(static_cast<uint32_t>(value));
    table.le32(static_cast<uint32_t>(size));
  }
  table.u8(info);
  table.u8(0);  // st_other
  table.le16(shndx);
  if (cls.is64) {
    table.word(static_cast<uint32_t>(value));
    table.word(size);
  }
}

// The debug format's sections join the user sections, each with its
// section symbol and its relocations; they change no other section.
void elf_format::add_debug_sections() {
  elf_debug_request request;
  for (const elf_section& s : sections)
    request.sections.push_back(
        {s.name, s.segment, (s.flags & SHF_EXECINSTR) != 0, s.len});
  current_debug->dbg_output(ELF_DEBUG_SECTIONS, &request);
  for (elf_debug_section& d : request.debug) {
    elf_section s{};
    s.name = d.name;
    s.type = SHT_PROGBITS;
    s.align = 1;
    s.segment = NO_SEG;
    s.name_pos = static_cast<uint32_t>(shstrtab.size());
    shstrtab += d.name;
    shstrtab += '\0';
    // RELA entries carry the addend and leave the field zero.
    for (const elf_debug_reloc& r : d.relocs) {
      uint8_t type = R_386_32;
      int64_t addend = 0;
      if (cls.is64) {
        type = r.width == 8 ? R_X86_64_64 : R_X86_64_32;
        addend = r.addend;
        std::fill_n(d.data.begin() + r.offset, r.width, 0);
      }
      s.relocs.push_back(
          {r.offset, reloc_target::section, type, r.target, addend});
    }
    append(s, d.data.data(), static_cast<uint32_t>(d.data.size()));
    sections.push_back(std::move(s));
  }
}

void elf_format::fmt_finish(int debug_info) {
  merge_locals();
  drop_repeated_names();
  if (debug_info) add_debug_sections();
  const uint32_t n = static_cast<uint32_t>(sections.size());

  // 1. The fixed section names, then one ".rel" name per relocated section.
  auto add_name = [this](const std::string& name) {
    uint32_t pos = static_cast<uint32_t>(shstrtab.size());
    shstrtab += name;
    shstrtab += '\0';
    return pos;
  };
  const uint32_t comment_name = add_name(".comment");
  const uint32_t shstrtab_name = add_name(".shstrtab");
  const uint32_t symtab_name = add_name(".symtab");
  const uint32_t strtab_name = add_name(".strtab");
  std::vector<uint32_t> rel_names(n, 0);
  uint32_t relocated = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (!sections[i].relocs.empty()) {
      rel_names[i] = add_name(cls.rel_prefix + sections[i].name);
      ++relocated;
    }

  // 2. The comment: a zero byte, then the text with its terminator.
  char comment[64] = {};
  int text_len = std::snprintf(comment + 1, sizeof comment - 1,
                               elf_comment_format, elf_comment_version);
  const uint32_t comment_size = static_cast<uint32_t>(text_len) + 2;

  // Section headers with their places in the file: contents from the
  // first multiple of 16 after the header table, each on a multiple of 16.
  const uint32_t count = 5 + n + relocated;
  const uint32_t table_end = ELF_SHDR_OFFSET + cls.shdr_size * count;
  uint32_t pos = align_up(table_end, ELF_CONTENTS_ALIGN);
  std::vector<section_header> headers(1, section_header{});
  auto place = [&](section_header h, bool has_contents) {
    h.offset = pos;
    if (has_contents) pos = align_up(pos + h.size, ELF_CONTENTS_ALIGN);
    headers.push_back(h);
  };
  for (const elf_section& s : sections)
    place({s.name_pos, s.type, s.flags, 0, 0, s.len, 0, 0, s.align, 0},
          s.type == SHT_PROGBITS);
  place({comment_name, SHT_PROGBITS, 0, 0, 0, comment_size, 0, 0, 1, 0}, true);
  place({shstrtab_name, SHT_STRTAB, 0, 0, 0,
         static_cast<uint32_t>(shstrtab.size()), 0, 0, 1, 0},
        true);
  const uint32_t symbol_count =
      3 + n + static_cast<uint32_t>(symbols.size()) - repeated_count;
  const uint32_t first_global = n + 3 + local_count;
  place({symtab_name, SHT_SYMTAB, 0, 0, 0, symbol_count * cls.sym_size, n + 4,
         first_global, cls.table_align, cls.sym_size},
        true);
  place({strtab_name, SHT_STRTAB, 0, 0, 0,
         static_cast<uint32_t>(strtab.size()), 0, 0, 1, 0},
        true);
  for (uint32_t i = 0; i < n; ++i)
    if (!sections[i].relocs.empty())
      place({rel_names[i], cls.rel_type, 0, 0, 0,
             static_cast<uint32_t>(sections[i].relocs.size()) * cls.rel_size,
             n + 3, i + 1, cls.table_align, cls.rel_size},
            true);

  // 3. The ELF header, padded to the section header table.
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F',
                              static_cast<uint8_t>(cls.is64 ? 2 : 1), 1, 1};
  std::fwrite(ident, 1, sizeof ident, out);
  write_le16(1, out);  // ET_REL
  write_le16(cls.machine, out);
  write_le32(1, out);  // EV_CURRENT
  write_word(0);       // e_entry
  write_word(0);       // e_phoff
  write_word(ELF_SHDR_OFFSET);
  write_le32(0, out);  // e_flags
  write_le16(static_cast<uint16_t>(cls.header_size), out);
  write_le16(0, out);  // e_phentsize
  write_le16(0, out);  // e_phnum
  write_le16(static_cast<uint16_t>(cls.shdr_size), out);
  write_le16(count, out);
  write_le16(n + 2, out);  // e_shstrndx
  write_zeros(ELF_SHDR_OFFSET - cls.header_size, out);

  for (const section_header& h : headers) write_section_header(h);
  write_zeros(align_up(table_end, ELF_CONTENTS_ALIGN) - table_end, out);

  auto pad = [this](uint32_t size) {
    write_zeros(align_up(size, ELF_CONTENTS_ALIGN) - size, out);
  };

  for (elf_section& s : sections)
    if (s.type == SHT_PROGBITS) {
      if (s.data) saa_write_to_file(s.data, out);
      pad(s.len);
    }
  std::fwrite(comment, 1, comment_size, out);
  pad(comment_size);
  std::fwrite(shstrtab.data(), 1, shstrtab.size(), out);
  pad(static_cast<uint32_t>(shstrtab.size()));

  // 4. Symbols: null, file, the absolute and the user section symbols, then
  // the locals and the globals, each in order of announcement.
  table_writer table(out, cls.is64);
  write_symbol(table, 0, 0, 0, 0, SHN_UNDEF);
  write_symbol(table, 1, 0, 0, STT_FILE, SHN_ABS);
  write_symbol(table, 0, 0, 0, STT_SECTION, SHN_ABS);
  for (uint32_t i = 0; i < n; ++i)
    write_symbol(table, 0, 0, 0, STT_SECTION, static_cast<uint16_t>(i + 1));
  for (int globals = 0; globals < 2; ++globals)
    for (const elf_symbol& sym : symbols)
      if ((sym.global_number >= 0) == (globals == 1) && !sym.repeated)
        write_symbol(table, sym.name_pos, sym.section == SHN_UNDEF ? 0 : sym.value,
                     sym.size, sym.info, sym.section);
  table.flush();
  pad(symbol_count * cls.sym_size);
  std::fwrite(strtab.data(), 1, strtab.size(), out);
  pad(static_cast<uint32_t>(strtab.size()));

  // 5. Relocations: REL keeps the addend in the field, RELA in the entry.
  for (const elf_section& s : sections) {
    if (s.relocs.empty()) continue;
    for (const elf_reloc& r : s.relocs) {
      if (cls.is64) {
        table.word(r.offset);
        table.word(uint64_t{final_symbol_index(r)} << 32 | r.type);
        table.word(static_cast<uint64_t>(r.addend));
      } else {
        table.le32(r.offset);
        table.le32(final_symbol_index(r) << 8 | r.type);
      }
    }
    table.flush();
    pad(static_cast<uint32_t>(s.relocs.size()) * cls.rel_size);
  }

  close_output_file(out, report);
  out = nullptr;
  current_debug->dbg_finish();
  release();
  source_name.clear();
  source_named = false;
}

void elf_format::release() {
  for (elf_section& s : sections)
    if (s.data) saa_destroy(s.data);
  sections.clear();
  section_by_segment.clear();
  section_by_name.clear();
  symbols.clear();
  symbol_by_name.clear();
  local_by_name.clear();
  locals_merged = 0;
  repeated_count = 0;
  pending_size.clear();
  local_count = global_count = 0;
  if (global_by_segment) raa_destroy(global_by_segment);
  global_by_segment = nullptr;
  strtab.clear();
  shstrtab.clear();
}
