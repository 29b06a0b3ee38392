// ELF32 relocatable objects for the i386: user sections, a comment section
// naming the assembler, the section-name and symbol string tables, the
// symbol table and one REL section per user section with relocations.
// Everything is collected in memory and written by fmt_finish.

#include "output/elf/elf.h"

#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/corelib.h"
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

inline constexpr uint32_t ELF_HEADER_SIZE = 52;
inline constexpr uint32_t ELF_SHDR_OFFSET = 64;  // header, then 12 zero bytes
inline constexpr uint32_t ELF_SHDR_SIZE = 40;
inline constexpr uint32_t ELF_SYM_SIZE = 16;
inline constexpr uint32_t ELF_REL_SIZE = 8;
inline constexpr uint32_t ELF_CONTENTS_ALIGN = 16;

// Section indices from SHN_LORESERVE up mean something else; keep every
// header index (user and fixed sections together) below it.
inline constexpr size_t ELF_MAX_USER_SECTIONS = 32000;

static const char* const elf_comment_format = "The Harnoly Assembler %s";
static const char* const elf_comment_version = "0.98.36";

// The WRT names, in the order their segment numbers are taken.
enum special_name { WRT_GOTPC, WRT_GOTOFF, WRT_GOT, WRT_PLT, WRT_SYM,
                    WRT_COUNT };
static const char* const special_names[WRT_COUNT] = {
    "..gotpc", "..gotoff", "..got", "..plt", "..sym"};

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

struct elf_reloc {
  uint32_t offset;  // of the field in its section
  reloc_target target;
  uint32_t index;  // section list position or global number
  uint8_t type;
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

struct elf_symbol {
  uint32_t name_pos;
  int32_t value;
  uint32_t size;
  uint16_t section;
  uint8_t info;
  int32_t global_number;  // -1 for a local
};

class elf_format final : public out_format {
 public:
  elf_format()
      : out_format("ELF32 (i386) object files (e.g. Linux)", "elf",
                   null_debug_list, elf_std_macros) {}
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

 private:
  int find_section(int32_t segment) const;
  int create_section(const std::string& name);
  int text_section_for(int32_t segment);
  void append(elf_section& s, const void* bytes, uint32_t n);
  bool add_reloc(elf_section& s, int32_t segment, uint8_t type);
  int32_t global_reloc(elf_section& s, int32_t segment, int32_t value,
                       uint8_t type, bool exact);
  void set_symbol_type(elf_symbol& sym, size_t index, const char* special);
  expr_term* evaluate_text(const char* text, int* forward, int critical);
  void settle_pending_size(const char* name, const char* special);
  uint32_t final_symbol_index(const elf_reloc& r) const;
  void release();

  FILE* out = nullptr;
  report_fn report = nullptr;
  evaluator_fn evaluator = nullptr;
  // The input file's name for the file symbol.  The driver asks for the
  // output name only when -o did not give one, so without that call the
  // name comes from the command line itself.
  std::string source_name;
  bool source_named = false;

  std::vector<elf_section> sections;
  std::unordered_map<int32_t, int> section_by_segment;
  std::unordered_map<std::string, int> section_by_name;

  std::vector<elf_symbol> symbols;  // in order of announcement
  // Announced names (keyed with their binding class), so that a repeated
  // announcement updates its symbol instead of adding a second one.
  std::unordered_map<std::string, size_t> symbol_by_name;
  uint32_t local_count = 0;
  uint32_t global_count = 0;
  raa* global_by_segment = nullptr;  // segment -> global number + 1
  std::unordered_map<std::string, size_t> pending_size;

  std::string strtab;
  std::string shstrtab;
  int32_t special_segment[WRT_COUNT] = {};
  int32_t text_segment = NO_SEG;
};

static elf_format the_elf_format;

out_format* elf_output_format() { return &the_elf_format; }

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static const char* skip_blanks(const char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

static void write_u8(uint8_t value, FILE* file) { std::fputc(value, file); }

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
  shstrtab.assign(1, '\0');
  current_debug->dbg_init(this, nullptr, out_file, report_);
  for (int i = 0; i < WRT_COUNT; ++i) {
    special_segment[i] = seg_alloc() + 1;
    if (define_symbol)
      define_symbol(special_names[i], special_segment[i], 0, nullptr, 0, 0,
                    this, report);
  }
  text_segment = seg_alloc();
}

int elf_format::fmt_option(int, char**) { return 0; }

int elf_format::find_section(int32_t segment) const {
  auto it = section_by_segment.find(segment);
  return it == section_by_segment.end() ? -1 : it->second;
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
  } else {
    s.flags = SHF_ALLOC;
    s.align = 1;
  }
  s.segment = name == ".text" ? text_segment : seg_alloc();
  s.name_pos = static_cast<uint32_t>(shstrtab.size());
  shstrtab += name;
  shstrtab += '\0';
  int index = static_cast<int>(sections.size());
  section_by_segment[s.segment] = index;
  section_by_name[name] = index;
  sections.push_back(std::move(s));
  return index;
}

// Output or a label arrived for a segment that is no section yet: that can
// only be the default `.text', made on first use.
int elf_format::text_section_for(int32_t segment) {
  char name[] = ".text";
  int bits = 32;
  int32_t made = fmt_section(name, 2, &bits);
  if (made != segment) {
    report(SEV_PANIC, "strange segment conditions in ELF driver");
    return -1;
  }
  return find_section(made);
}

int32_t elf_format::fmt_section(char* name, int pass, int* bits_ref) {
  if (!name) {
    if (bits_ref) *bits_ref = 32;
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
    report(SEV_ERROR, "too many sections for an ELF32 object");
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
  if (!evaluator) return nullptr;
  std::string copy = text;
  char* saved = line_scan_pos;
  line_scan_pos = copy.data();
  token tok;
  tok.type = TK_NONE;
  expr_term* e = evaluator(line_scan, nullptr, &tok, forward, critical,
                           report, nullptr);
  line_scan_pos = saved;
  return e;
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
    for (const char* own : special_names)
      if (std::strcmp(name, own) == 0) return;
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

  // A stabilising pass that runs again announces every name again; the
  // symbol follows the newer value rather than appearing twice.
  std::string key = std::to_string(is_global) + name;
  if (auto seen = symbol_by_name.find(key); seen != symbol_by_name.end()) {
    elf_symbol& sym = symbols[seen->second];
    if (is_global == 2 || sym.section == SHN_UNDEF) return;
    if (sym.global_number >= 0 && section_index >= 0) {
      auto& globals = sections[section_index].globals;
      auto old = globals.find(sym.value);
      if (old != globals.end() && old->second == seen->second) globals.erase(old);
      globals[offset] = seen->second;
    }
    sym.value = offset;
    return;
  }

  size_t index = symbols.size();
  symbol_by_name.emplace(std::move(key), index);
  elf_symbol sym{};
  sym.name_pos = static_cast<uint32_t>(strtab.size());
  strtab += name;
  strtab += '\0';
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

// The buffer is made on first use: sections that stay empty cost nothing.
void elf_format::append(elf_section& s, const void* bytes, uint32_t n) {
  if (!n) return;
  if (!s.data) s.data = saa_create(1);
  saa_append_bytes(s.data, bytes, static_cast<int32_t>(n));  // null: zeros
  s.len += n;
}

// A relocation at the section's current end against a segment: a section
// symbol, the absolute pseudo-section or the symbol of an external.
bool elf_format::add_reloc(elf_section& s, int32_t segment, uint8_t type) {
  elf_reloc r{s.len, reloc_target::absolute, 0, type};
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
  s.relocs.push_back({s.len, reloc_target::global,
                      static_cast<uint32_t>(sym.global_number), type});
  return static_cast<int32_t>(static_cast<uint32_t>(value) -
                              static_cast<uint32_t>(sym.value));
}

void elf_format::fmt_output(int32_t segto, const void* data, uint32_t type,
                            int32_t segment, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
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

  int32_t value = 0;
  if (kind == OUT_ADDR || kind == OUT_REL4ADR)
    std::memcpy(&value, data, sizeof value);
  uint8_t field[4];

  switch (kind) {
    case OUT_RESV:
      report(SEV_WARNING,
             "uninitialised space declared in non-BSS section `%s': zeroing",
             s.name.c_str());
      append(s, nullptr, length);
      break;

    case OUT_RAWDATA:
      if (segment != NO_SEG)
        report(SEV_PANIC, "OUT_RAWDATA with other than NO_SEG");
      append(s, data, length);
      break;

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
      if (segment == segto) report(SEV_PANIC, "intra-segment OUT_REL4ADR");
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

struct section_header {
  uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
};

static void write_symbol(FILE* file, uint32_t name, int32_t value,
                         uint32_t size, uint8_t info, uint16_t shndx) {
  write_le32(name, file);
  write_le32(static_cast<uint32_t>(value), file);
  write_le32(size, file);
  write_u8(info, file);
  write_u8(0, file);  // st_other
  write_le16(shndx, file);
}

void elf_format::fmt_finish(int) {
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
      rel_names[i] = add_name(".rel" + sections[i].name);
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
  const uint32_t table_end = ELF_SHDR_OFFSET + ELF_SHDR_SIZE * count;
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
  const uint32_t symbol_count = 3 + n + static_cast<uint32_t>(symbols.size());
  const uint32_t first_global = n + 3 + local_count;
  place({symtab_name, SHT_SYMTAB, 0, 0, 0, symbol_count * ELF_SYM_SIZE, n + 4,
         first_global, 4, ELF_SYM_SIZE},
        true);
  place({strtab_name, SHT_STRTAB, 0, 0, 0,
         static_cast<uint32_t>(strtab.size()), 0, 0, 1, 0},
        true);
  for (uint32_t i = 0; i < n; ++i)
    if (!sections[i].relocs.empty())
      place({rel_names[i], SHT_REL, 0, 0, 0,
             static_cast<uint32_t>(sections[i].relocs.size()) * ELF_REL_SIZE,
             n + 3, i + 1, 4, ELF_REL_SIZE},
            true);

  // 3. The ELF header, padded to the section header table.
  static const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::fwrite(ident, 1, sizeof ident, out);
  write_le16(1, out);  // ET_REL
  write_le16(3, out);  // EM_386
  write_le32(1, out);  // EV_CURRENT
  write_le32(0, out);  // e_entry
  write_le32(0, out);  // e_phoff
  write_le32(ELF_SHDR_OFFSET, out);
  write_le32(0, out);  // e_flags
  write_le16(ELF_HEADER_SIZE, out);
  write_le16(0, out);  // e_phentsize
  write_le16(0, out);  // e_phnum
  write_le16(ELF_SHDR_SIZE, out);
  write_le16(count, out);
  write_le16(n + 2, out);  // e_shstrndx
  write_zeros(ELF_SHDR_OFFSET - ELF_HEADER_SIZE, out);

  for (const section_header& h : headers) {
    for (uint32_t field : {h.name, h.type, h.flags, h.addr, h.offset, h.size,
                           h.link, h.info, h.align, h.entsize})
      write_le32(field, out);
  }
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
  write_symbol(out, 0, 0, 0, 0, SHN_UNDEF);
  write_symbol(out, 1, 0, 0, STT_FILE, SHN_ABS);
  write_symbol(out, 0, 0, 0, STT_SECTION, SHN_ABS);
  for (uint32_t i = 0; i < n; ++i)
    write_symbol(out, 0, 0, 0, STT_SECTION, static_cast<uint16_t>(i + 1));
  for (int globals = 0; globals < 2; ++globals)
    for (const elf_symbol& sym : symbols)
      if ((sym.global_number >= 0) == (globals == 1))
        write_symbol(out, sym.name_pos, sym.value, sym.size, sym.info,
                     sym.section);
  pad(symbol_count * ELF_SYM_SIZE);
  std::fwrite(strtab.data(), 1, strtab.size(), out);
  pad(static_cast<uint32_t>(strtab.size()));

  // 5. Relocations, REL form: the addend stays in the field.
  for (const elf_section& s : sections) {
    if (s.relocs.empty()) continue;
    for (const elf_reloc& r : s.relocs) {
      write_le32(r.offset, out);
      write_le32(final_symbol_index(r) << 8 | r.type, out);
    }
    pad(static_cast<uint32_t>(s.relocs.size()) * ELF_REL_SIZE);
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
  pending_size.clear();
  local_count = global_count = 0;
  if (global_by_segment) raa_destroy(global_by_segment);
  global_by_segment = nullptr;
  strtab.clear();
  shstrtab.clear();
}
