// IEEE-695 object output, ASCII form, LADsoft variant.  Sections with
// their bytes and fixups, publics, absolute publics and externals are
// collected while the source is assembled; fmt_finish writes the header,
// the section declarations, the symbol records and the section contents as
// text records, each ending in "." and CR LF, with a checksum line after
// every group of records.

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "core/corelib.h"
#include "output/ieee/ieee_writer.h"

inline constexpr const char* IEEE_TRANSLATOR = "The Harnoly Assembler 0.98.36";
inline constexpr const char* IEEE_DEFAULT_SECTION = "__VEKTDEFSEG";
inline constexpr const char* IEEE_LINE_SECTION = "??LINE";
// Every name is written after its length in two hexadecimal digits.
inline constexpr size_t IEEE_NAME_MAX = 255;
inline constexpr uint32_t IEEE_DATA_LINE_BYTES = 32;
inline constexpr uint32_t IEEE_DATA_BLOCK = 1024;
inline constexpr uint32_t IEEE_CHECKSUM_CS = 'C' + 'S';
// The type of a symbol that never received one from the debug format:
// "unknown", rather than claiming code or data.
inline constexpr int32_t IEEE_TYPE_UNKNOWN = 0;
inline constexpr int32_t IEEE_FIRST_ARRAY_TYPE = 256;

inline constexpr int IEEE_COMBINE_PRIVATE = 0;
inline constexpr int IEEE_COMBINE_PUBLIC = 2;
inline constexpr int IEEE_COMBINE_COMMON = 6;

// Built on first use, so that the debug formats it lists exist by then.
static debug_format* const* ieee_debug_list() {
  static debug_format* const list[] = {ladsoft_debug_format(),
                                       null_debug_format(), nullptr};
  return list;
}

ieee_format::ieee_format()
    : out_format("IEEE-695 (LADsoft variant) object file format", "ieee",
                 ieee_debug_list(), nullptr) {}

out_format* ieee_output_format() {
  static ieee_format format;
  return &format;
}

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

static bool is_frame(int32_t segment) {
  return segment != NO_SEG && (segment & ABS_FRAME_BIT);
}

static bool is_special_name(const char* name) {
  return name[0] == '.' && name[1] == '.';
}

// ---------------------------------------------------------------------------
// Start-up and the simple operations

void ieee_format::fmt_init(FILE* out_file, report_fn report_,
                           define_symbol_fn define_symbol, evaluator_fn) {
  release();
  out = out_file;
  report = report_;
  define = define_symbol;
  external_by_half_segment = raa_create();
  ieee_default_segment = seg_alloc();
  current_debug->dbg_init(this, nullptr, out_file, report_);
}

int ieee_format::fmt_option(int, char**) { return 0; }

int ieee_format::fmt_directive(char* name, char*, int) {
  if (std::strcmp(name, "uppercase") != 0) return 0;
  uppercase = true;
  return 1;
}

void ieee_format::fmt_output_name(const char* in_name, char* out_name,
                                  report_fn report_) {
  module_name = in_name;
  set_output_extension(in_name, out_name, ".o", report_);
}

int32_t ieee_format::fmt_base_segment(int32_t segment) {
  if (segment > 0) {
    ieee_section* s = section_of(segment - 1);
    if (s && (s->align & IEEE_ABSOLUTE_ALIGN)) return static_cast<int32_t>(s->align);
  }
  return segment;
}

ieee_section* ieee_format::section_of(int32_t segment) const {
  if (last_section && last_section->segment == segment) return last_section;
  auto found = section_by_segment.find(segment);
  if (found == section_by_segment.end()) return nullptr;
  last_section = found->second;
  return last_section;
}

// The external number for an external's (even) segment number, or 0.
int32_t ieee_format::external_of(int32_t segment) const {
  if (segment < 0 || (segment & 1) || (segment & ABS_FRAME_BIT)) return 0;
  return raa_get(external_by_half_segment, segment / 2);
}

bool ieee_format::name_fits(const char* name) {
  if (std::strlen(name) <= IEEE_NAME_MAX) return true;
  report(SEV_ERROR, "IEEE format cannot hold names longer than %d characters",
         static_cast<int>(IEEE_NAME_MAX));
  return false;
}

// ---------------------------------------------------------------------------
// Sections

int32_t ieee_format::fmt_section(char* text, int pass, int* bits_ref) {
  if (!text) {
    if (bits_ref) *bits_ref = 16;
    return ieee_default_segment;
  }

  const char* p = text;
  while (*p == '.') ++p;
  const char* start = p;
  while (*p && !is_space(*p)) ++p;
  std::string name(start, static_cast<size_t>(p - start));
  if (name.empty()) return -1;

  std::vector<std::string> words;
  for (;;) {
    while (is_space(*p)) ++p;
    if (!*p) break;
    const char* word = p;
    while (*p && !is_space(*p)) ++p;
    words.emplace_back(word, static_cast<size_t>(p - word));
  }

  ieee_section* s;
  auto found = section_by_name.find(name);
  if (found != section_by_name.end()) {
    s = found->second;
    if (!words.empty() && pass == 1)
      report(SEV_WARNING,
             "segment attributes specified on redeclaration of segment: ignoring");
  } else {
    s = create_section(name, bits_ref ? *bits_ref : 16, words);
  }
  if (bits_ref) *bits_ref = s->use32 ? 32 : 16;
  return s->segment;
}

ieee_section* ieee_format::create_section(const std::string& name, int bits,
                                          const std::vector<std::string>& words) {
  name_fits(name.c_str());
  auto* s = new (mem_alloc(sizeof(ieee_section))) ieee_section{};
  s->name = name;
  if (name == IEEE_LINE_SECTION) {
    s->segment = seg_alloc();
  } else if (!other_section_made) {
    s->segment = ieee_default_segment;
    other_section_made = true;
  } else {
    s->segment = seg_alloc();
  }
  sections.push_back(s);
  s->index = static_cast<int32_t>(sections.size());
  s->position = 0;
  s->align = 1;
  s->combine = IEEE_COMBINE_PUBLIC;
  s->use32 = bits == 32;
  section_by_segment.emplace(s->segment, s);
  section_by_name.emplace(name, s);
  any_segment = true;

  for (const std::string& word : words) {
    const char* w = word.c_str();
    if (str_icmp(w, "private") == 0) {
      s->combine = IEEE_COMBINE_PRIVATE;
    } else if (str_icmp(w, "public") == 0) {
      s->combine = IEEE_COMBINE_PUBLIC;
    } else if (str_icmp(w, "common") == 0) {
      s->combine = IEEE_COMBINE_COMMON;
    } else if (str_icmp(w, "use16") == 0) {
      s->use32 = false;
    } else if (str_icmp(w, "use32") == 0) {
      s->use32 = true;
    } else if (str_nicmp(w, "align=", 6) == 0) {
      int error = 0;
      int32_t value = read_number(w + 6, &error);
      if (value == 0) value = 1;
      if (error) {
        report(SEV_ERROR, "segment alignment should be numeric");
        value = 1;
      } else if (value < 1 || value > 256 || (value & (value - 1))) {
        report(SEV_ERROR, "invalid alignment value %d", static_cast<int>(value));
        value = 1;
      }
      s->align = static_cast<uint32_t>(value);
    } else if (str_nicmp(w, "absolute=", 9) == 0) {
      int error = 0;
      int32_t frame = read_number(w + 9, &error);
      if (error)
        report(SEV_ERROR,
               "argument to `absolute' segment attribute should be numeric");
      s->align = IEEE_ABSOLUTE_ALIGN + static_cast<uint32_t>(frame);
    }
  }

  name_section(*s);
  if (s->segment == ieee_default_segment) attach_pending(*s);
  return s;
}

// The section's name becomes a symbol for its base (or, for an absolute
// section, its frame number); the announcement that comes back is the
// section's own and must not become a public.
void ieee_format::name_section(ieee_section& s) {
  if (!define) return;
  awaiting_name = &s;
  if (s.align & IEEE_ABSOLUTE_ALIGN)
    define(s.name.c_str(), NO_SEG,
           static_cast<int32_t>(s.align & ~IEEE_ABSOLUTE_ALIGN), nullptr, 0, 0,
           this, report);
  else
    define(s.name.c_str(), s.segment + 1, 0, nullptr, 0, 0, this, report);
  awaiting_name = nullptr;
}

void ieee_format::attach_pending(ieee_section& s) {
  for (ieee_symbol* sym : pending_publics) {
    sym->section_index = s.index;
    s.publics.push_back(sym);
  }
  for (ieee_symbol* sym : pending_locals) {
    sym->section_index = s.index;
    s.locals.push_back(sym);
  }
  pending_publics.clear();
  pending_locals.clear();
}

// The section of the default segment, made on the first output or line
// record when the source declared none.
ieee_section* ieee_format::default_section(const char* panic_text,
                                           int32_t segment) {
  std::string name = IEEE_DEFAULT_SECTION;
  int bits = 16;
  int32_t made = fmt_section(name.data(), 2, &bits);
  if (made != segment) {
    report(SEV_PANIC, "%s", panic_text);
    vekt_exit(3);
  }
  return section_of(made);
}

// ---------------------------------------------------------------------------
// Symbols

void ieee_format::fmt_symbol(const char* name, int32_t segment, int32_t offset,
                             int is_global, const char* special) {
  if (special) {
    report(SEV_ERROR, "unrecognised symbol type `%s'", special);
    // A declaration repeated in the final pass defines nothing.
    if (is_global == 3) return;
  }

  if (is_special_name(name)) {
    if (std::strcmp(name, "..start") == 0) {
      entry_segment = segment;
      entry_offset = offset;
    }
    return;
  }

  if (awaiting_name) return;

  // A global absolute value (EQU, or a label in absolute space) is a public
  // at frame 0 rather than an undefined external of the same name.
  if (is_frame(segment) || (segment == NO_SEG && is_global == 1)) {
    if (is_global != 0 && name_fits(name)) {
      int32_t frame = segment == NO_SEG ? 0 : segment & ~ABS_FRAME_BIT;
      symbol_store.push_back({names.keep(name), offset, frame, IEEE_TYPE_UNKNOWN});
      abs_publics.push_back(&symbol_store.back());
    }
    return;
  }

  if (segment != NO_SEG && (segment & 1)) return;
  if (is_global == 0) return;
  if (!name_fits(name)) return;

  ieee_section* s = section_of(segment);
  if (s || segment == ieee_default_segment) {
    symbol_store.push_back({names.keep(name), offset, s ? s->index : 0, IEEE_TYPE_UNKNOWN});
    ieee_symbol* sym = &symbol_store.back();
    if (s)
      s->publics.push_back(sym);
    else
      pending_publics.push_back(sym);
    type_target = sym;
    return;
  }

  externals.push_back(name);
  int32_t number = static_cast<int32_t>(externals.size());
  // The first external of a segment keeps the slot: a later global that
  // was given the same segment (an EQU on the external) must not take over
  // the references to it.
  if (segment >= 0 && external_of(segment) == 0)
    external_by_half_segment =
        raa_write(external_by_half_segment, segment / 2, number);
}

// ---------------------------------------------------------------------------
// Output

void ieee_format::append(ieee_section& s, const void* bytes, uint32_t n) {
  spool.append(s.bytes, bytes, n);
  s.position += n;
}

void ieee_format::fmt_output(int32_t segto, const void* data, uint32_t type,
                             int32_t target, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
  uint32_t length = type & OUT_LEN_MASK;

  if (segto == NO_SEG) {
    if (kind != OUT_RESV)
      report(SEV_ERROR, "attempt to assemble code in [ABSOLUTE] space");
    return;
  }

  if (!any_segment)
    default_section("strange segment conditions in IEEE driver", segto);

  ieee_section* s = section_of(segto);
  if (!s) {
    report(SEV_PANIC, "code directed to nonexistent segment?");
    vekt_exit(3);
  }
  // Code assembled into "??LINE" follows the line records made before it.
  if (s == line_section && !line_runs.empty()) line_runs_flush();

  switch (kind) {
    case OUT_RAWDATA:
      append(*s, data, length);
      break;

    case OUT_ADDR:
    case OUT_REL2ADR:
    case OUT_REL4ADR: {
      bool relative = kind != OUT_ADDR;
      if (target == NO_SEG && relative)
        report(SEV_ERROR,
               "relative call to absolute address not supported by IEEE format");
      int32_t value;
      std::memcpy(&value, data, sizeof value);
      uint32_t width = length;
      if (kind == OUT_REL2ADR) width = 2;
      if (kind == OUT_REL4ADR) width = 4;
      if (relative)
        value = static_cast<int32_t>(static_cast<uint32_t>(value) + length - width);
      output_field(*s, target, wrt, width, relative, value);
      break;
    }

    case OUT_RESV:
      append(*s, nullptr, length);
      break;

    default:
      break;
  }
}

// Raw bytes and plain numbers are appended alike, so calls may be joined,
// unless each call makes a line record, or may report: absolute space, a
// section still to be made or missing (a panic must not wait for the rest
// of the line's messages).
bool ieee_format::fmt_joins_rawdata(int32_t segto) const {
  return segto != NO_SEG && !ladsoft_records && any_segment && section_of(segto);
}

// A field that a fixup fills holds a placeholder; a plain number is stored
// in as many bytes as the field is wide.
void ieee_format::output_field(ieee_section& s, int32_t target, int32_t wrt,
                               uint32_t width, bool relative, int32_t value) {
  if (write_fixup(target, wrt, s, width, relative, value)) {
    append(s, nullptr, width);
    return;
  }
  unsigned char field[4];
  for (int i = 0; i < 4; ++i)
    field[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
  append(s, field, width < 4 ? width : 4);
}

// Records the fixup for a field at the section's current position; false
// when the field is a plain number.
bool ieee_format::write_fixup(int32_t target, int32_t wrt, ieee_section& s,
                              uint32_t width, bool relative, int32_t value) {
  if (target == NO_SEG && wrt == NO_SEG) return false;

  ieee_fixup f{IEEE_FIX_WRT, width, 0, 0, s.position, value, false};
  // Externals are written by number alone: an offset from one would be lost.
  bool external = false;

  if (wrt != NO_SEG) {
    bool wrt_known = true;
    if (is_frame(wrt)) {
      f.id1 = wrt & ~ABS_FRAME_BIT;
      f.id1_frame = true;
    } else if ((wrt & 1) && !relative) {
      ieee_section* base = section_of(wrt - 1);
      if (!base) {
        report(SEV_PANIC, "unrecognised WRT value in ieee_write_fixup");
        vekt_exit(3);
      }
      f.id1 = base->index;
    } else {
      report(SEV_ERROR, "target of WRT must be a section ");
      wrt_known = false;
    }
    if (wrt_known) {
      if (ieee_section* source = target == NO_SEG ? nullptr : section_of(target)) {
        f.id2 = source->index;
      } else if (int32_t number = external_of(target)) {
        f.kind = IEEE_FIX_EXTWRT;
        f.id2 = number;
        external = true;
      } else {
        report(SEV_ERROR, "Source of WRT must be an offset");
      }
    }
  } else if (is_frame(target)) {
    f.kind = IEEE_FIX_SEG;
    f.id1 = target & ~ABS_FRAME_BIT;
    f.id1_frame = true;
  } else if (target & 1) {
    if (ieee_section* base = section_of(target - 1)) {
      f.kind = IEEE_FIX_SEG;
      f.id1 = base->index;
    } else if (int32_t number = external_of(target - 1)) {
      if (relative) {
        report(SEV_PANIC, "Segment of a rel not supported in ieee_write_fixup");
        vekt_exit(3);
      }
      f.kind = IEEE_FIX_EXTSEG;
      f.id1 = number;
      external = true;
    } else {
      report(SEV_PANIC, "unrecognised segment value in ieee_write_fixup");
      vekt_exit(3);
    }
  } else if (ieee_section* t = section_of(target)) {
    f.kind = relative ? IEEE_FIX_REL : IEEE_FIX_OFS;
    f.id1 = t->index;
  } else if (int32_t number = external_of(target)) {
    f.kind = relative ? IEEE_FIX_EXTREL : IEEE_FIX_EXT;
    f.id1 = number;
    external = true;
  } else {
    report(SEV_PANIC, "unrecognised segment value in ieee_write_fixup");
    vekt_exit(3);
  }

  if (external) {
    if (value != 0)
      report(SEV_ERROR,
             "IEEE format cannot add an offset to an external reference");
    f.value = 0;
  }
  if (f.kind == IEEE_FIX_SEG && width != 2)
    report(SEV_ERROR, "IEEE format can only handle 2-byte segment base references");
  s.fixups.push_back(f);
  return true;
}

// ---------------------------------------------------------------------------
// Text records

// Formats one record line and adds its printable characters to the
// running checksum.
void ieee_format::line(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof text) n = sizeof text - 1;
  emit(text, static_cast<size_t>(n));
}

void ieee_format::emit(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20) ieee_checksum += c;
  }
  std::memcpy(text_room(n), text, n);
  text_used += n;
}

char* ieee_format::text_room(size_t n) {
  if (TEXT_BUFFER - text_used < n) flush_text();
  return text_buffer + text_used;
}

void ieee_format::flush_text() {
  if (text_used && out) std::fwrite(text_buffer, 1, text_used, out);
  text_used = 0;
}

static const char hex_digits[] = "0123456789ABCDEF";

void ieee_format::checksum() {
  ieee_checksum += IEEE_CHECKSUM_CS;
  unsigned sum = ieee_checksum & 0x7F;
  char* p = text_room(7);
  p[0] = 'C';
  p[1] = 'S';
  p[2] = hex_digits[sum >> 4];
  p[3] = hex_digits[sum & 15];
  p[4] = '.';
  p[5] = '\r';
  p[6] = '\n';
  text_used += 7;
  ieee_checksum = 0;
}

std::string ieee_format::shown(const std::string& name) const {
  std::string text = name;
  if (uppercase)
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Names the records cannot carry were refused when declared; file names
// keep their last characters, which name the file itself.
static std::string file_name_field(const std::string& name) {
  if (name.size() <= IEEE_NAME_MAX) return name;
  return name.substr(name.size() - IEEE_NAME_MAX);
}

static unsigned long hex(int32_t value) {
  return static_cast<unsigned long>(static_cast<uint32_t>(value));
}

static unsigned long frame_address(int32_t frame) {
  return static_cast<unsigned long>(static_cast<uint32_t>(frame)) * 16ul;
}

// Fields written by hand rather than through printf: fixup lines are a
// good part of an object.
static char* put_text(char* p, const char* text) {
  while (*text) *p++ = *text++;
  return p;
}

// Writes text, then value in upper-case hexadecimal digits (as %lX would),
// then more; returns the end.
static char* put(char* p, const char* text, unsigned long value,
                 const char* more = "") {
  p = put_text(p, text);
  char digits[2 * sizeof value];
  int n = 0;
  do {
    digits[n++] = hex_digits[value & 15];
    value >>= 4;
  } while (value);
  while (n) *p++ = digits[--n];
  return put_text(p, more);
}

char* ieee_format::fixup_expression(const ieee_fixup& f, char* p) const {
  unsigned long id1 = hex(f.id1), id2 = hex(f.id2), value = hex(f.value);
  unsigned long width = f.width;
  switch (f.kind) {
    case IEEE_FIX_SEG:
      return f.id1_frame ? put(p, "", id1) : put(p, "L", id1, ",10,/");
    case IEEE_FIX_REL:
      p = put(p, "R", id1);
      p = put(p, ",", value, ",+,P,-");
      return put(p, ",", width, ",-");
    case IEEE_FIX_OFS:
      p = put(p, "R", id1);
      return put(p, ",", value, ",+");
    case IEEE_FIX_EXT:
      return put(p, "X", id1);
    case IEEE_FIX_WRT:
      p = put(p, "R", id2);
      p = put(p, ",", value, ",+");
      p = put(p, ",L", id2, ",+");
      return f.id1_frame ? put(p, ",", frame_address(f.id1), ",-")
                         : put(p, ",L", id1, ",-");
    case IEEE_FIX_EXTREL:
      p = put(p, "X", id1, ",P,-");
      return put(p, ",", width, ",-");
    case IEEE_FIX_EXTWRT:
      p = put(p, "X", id2);
      p = put(p, ",Y", id2, ",+");
      return f.id1_frame ? put(p, ",", frame_address(f.id1), ",-")
                         : put(p, ",L", id1, ",-");
    case IEEE_FIX_EXTSEG:
      return put(p, "Y", id1, ",10,/");
  }
  return p;
}

// ---------------------------------------------------------------------------
// Writing the file

// SOURCE_DATE_EPOCH, when set to a time the calendar can show, dates the
// object for reproducible builds (in UTC); otherwise the local time.
static bool date_of_writing(std::tm* when) {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    long long seconds = 0;
    const char* p = epoch;
    for (; *p >= '0' && *p <= '9' && seconds < (1ll << 40); ++p)
      seconds = seconds * 10 + (*p - '0');
    if (!*p) {
      std::time_t t = static_cast<std::time_t>(seconds);
      if (const std::tm* utc = std::gmtime(&t)) {
        *when = *utc;
        return true;
      }
    }
  }
  std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (!local) return false;
  *when = *local;
  return true;
}

void ieee_format::fmt_finish(int debug_info) {
  bool debug = debug_info != 0;
  // Without debug "??LINE" is not written, and its records need not exist.
  if (debug && line_section)
    line_runs_flush();
  else
    line_runs.clear();
  // Publics, locals or the entry point of a default segment that never
  // received a byte still need their section.
  if (!section_of(ieee_default_segment) &&
      (!pending_publics.empty() || !pending_locals.empty() ||
       entry_segment == ieee_default_segment))
    default_section("strange segment conditions in IEEE driver",
                    ieee_default_segment);

  write_header(debug);
  write_sections(debug);
  write_entry_point();
  checksum();
  write_publics(debug);
  write_externals();
  checksum();
  line("CO100,06ENDSYM.\r\n");
  if (debug) {
    write_array_types();
    write_locals();
  }
  write_contents(debug);
  line("ME.\r\n");

  current_debug->dbg_finish();
  flush_text();
  bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0) failed = true;
  out = nullptr;
  release();
  module_name.clear();
  if (failed) {
    report(SEV_FATAL | DIAG_NO_POSITION, "error writing IEEE output file");
    vekt_exit(1);
  }
}

void ieee_format::write_header(bool debug) {
  std::string module = file_name_field(module_name);
  line("MBFVEKT,%02X%s.\r\n", static_cast<unsigned>(module.size()), module.c_str());
  line("CO0,%02X%s.\r\n", static_cast<unsigned>(std::strlen(IEEE_TRANSLATOR)),
       IEEE_TRANSLATOR);
  line("AD8,4,L.\r\n");
  std::tm when{};
  date_of_writing(&when);
  line("DT%04d%02d%02d%02d%02d%02d.\r\n", when.tm_year + 1900, when.tm_mon + 1,
       when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  if (debug)
    for (const std::string& file : source_files) {
      std::string name = file_name_field(file);
      line("C0105,%02X%s.\r\n", static_cast<unsigned>(name.size()), name.c_str());
    }
  line("CO101,07ENDHEAD.\r\n");
  checksum();
}

// The debug format's line section is written only with debug information.
bool ieee_format::written(const ieee_section& s, bool debug) const {
  return debug || &s != line_section;
}

void ieee_format::write_sections(bool debug) {
  for (ieee_section* s : sections) {
    if (!written(*s, debug)) continue;
    std::string name = shown(s->name);
    unsigned length = static_cast<unsigned>(name.size());
    if (s->align & IEEE_ABSOLUTE_ALIGN) {
      line("ST%X,A,%02X%s.\r\n", static_cast<unsigned>(s->index), length,
           name.c_str());
      line("ASL%X,%lX.\r\n", static_cast<unsigned>(s->index),
           frame_address(static_cast<int32_t>(s->align & ~IEEE_ABSOLUTE_ALIGN)));
      continue;
    }
    char type = s->combine == IEEE_COMBINE_PRIVATE  ? 'S'
                : s->combine == IEEE_COMBINE_COMMON ? 'M'
                                                    : 'C';
    line("ST%X,%c,%02X%s.\r\n", static_cast<unsigned>(s->index), type, length,
         name.c_str());
    line("SA%X,%lX.\r\n", static_cast<unsigned>(s->index),
         static_cast<unsigned long>(s->align));
    line("ASS%X,%X.\r\n", static_cast<unsigned>(s->index),
         static_cast<unsigned>(s->position));
  }
}

void ieee_format::write_entry_point() {
  if (entry_segment == NO_SEG) return;
  ieee_section* s = section_of(entry_segment);
  if (!s) {
    report(SEV_PANIC, "Start address records are incorrect");
    vekt_exit(3);
  }
  line("ASG,R%X,%lX,+.\r\n", static_cast<unsigned>(s->index), hex(entry_offset));
}

// The symbol records below come once or three times per symbol, and every
// local label of a program is one with -g: they are written by hand.

void ieee_format::write_type(char record, int32_t number, int32_t type) {
  char text[64];
  const char head[] = {'A', 'T', record, 0};
  char* p = put(text, head, static_cast<uint32_t>(number), ",");
  if (type < IEEE_FIRST_ARRAY_TYPE)
    p = put(p, "", static_cast<uint32_t>(type), ".\r\n");
  else
    p = put(p, "T", static_cast<uint32_t>(type - IEEE_FIRST_ARRAY_TYPE), ".\r\n");
  emit(text, static_cast<size_t>(p - text));
}

// "N<record><number>,<length in two digits><name>."
void ieee_format::write_name(char record, uint32_t number, const std::string& name) {
  if (name.size() > IEEE_NAME_MAX) {
    line("N%c%X,%02X%s.\r\n", record, static_cast<unsigned>(number),
         static_cast<unsigned>(name.size()), name.c_str());
    return;
  }
  char text[64 + IEEE_NAME_MAX];
  const char head[] = {'N', record, 0};
  char* p = put(text, head, number, ",");
  *p++ = hex_digits[name.size() >> 4];
  *p++ = hex_digits[name.size() & 15];
  std::memcpy(p, name.data(), name.size());
  p = put_text(p + name.size(), ".\r\n");
  emit(text, static_cast<size_t>(p - text));
}

// "AS<record><number>,R<section>,<offset>,+."
void ieee_format::write_address(char record, uint32_t number, int32_t section,
                                int32_t offset) {
  char text[64];
  const char head[] = {'A', 'S', record, 0};
  char* p = put(text, head, number);
  p = put(p, ",R", static_cast<uint32_t>(section));
  p = put(p, ",", hex(offset), ",+.\r\n");
  emit(text, static_cast<size_t>(p - text));
}

void ieee_format::write_publics(bool debug) {
  int32_t number = 0;
  for (ieee_section* s : sections)
    for (ieee_symbol* sym : s->publics) {
      ++number;
      write_name('I', static_cast<uint32_t>(number), shown(sym->name));
      write_address('I', static_cast<uint32_t>(number), sym->section_index, sym->offset);
      if (debug) write_type('I', number, sym->type);
    }
  for (ieee_symbol* sym : abs_publics) {
    ++number;
    write_name('I', static_cast<uint32_t>(number), shown(sym->name));
    line("ASI%X,%lX,%lX,+.\r\n", static_cast<unsigned>(number),
         frame_address(sym->section_index), hex(sym->offset));
    if (debug) write_type('I', number, sym->type);
  }
}

void ieee_format::write_externals() {
  for (size_t i = 0; i < externals.size(); ++i) {
    write_name('X', static_cast<uint32_t>(i + 1), shown(externals[i]));
  }
}

void ieee_format::write_array_types() {
  for (size_t i = 0; i < array_types.size(); ++i)
    line("TY%X,20,%X,%lX.\r\n", static_cast<unsigned>(i + 1),
         static_cast<unsigned>(array_types[i].element_type),
         hex(array_types[i].count));
}

void ieee_format::write_locals() {
  int32_t number = 0;
  for (ieee_section* s : sections)
    for (ieee_symbol* sym : s->locals) {
      ++number;
      write_name('N', static_cast<uint32_t>(number), shown(sym->name));
      write_address('N', static_cast<uint32_t>(number), sym->section_index, sym->offset);
      write_type('N', number, sym->type);
    }
}

void ieee_format::write_contents(bool debug) {
  for (ieee_section* s : sections) {
    if (s->position == 0 || !written(*s, debug)) continue;
    line("SB%X.\r\n", static_cast<unsigned>(s->index));
    write_data(*s);
    checksum();
  }
}

// The section's bytes, taken from the spool a large window at a time: with
// -g the line section is a fixup every seven bytes.
const unsigned char* ieee_format::take_bytes(section_window& w, ieee_section& s,
                                             uint32_t n) {
  if (w.have - w.at < n) {
    uint32_t kept = w.have - w.at;
    std::memmove(w.bytes, w.bytes + w.at, kept);
    uint32_t fill = static_cast<uint32_t>(sizeof w.bytes) - kept;
    if (fill > w.left) fill = w.left;
    if (!spool.read(s.bytes, w.bytes + kept, fill)) {
      report(SEV_FATAL | DIAG_NO_POSITION, "unable to read the temporary file of section data");
      std::memset(w.bytes + kept, 0, fill);
    }
    w.left -= fill;
    w.at = 0;
    w.have = kept + fill;
    if (w.have < n) {
      // Fewer bytes than the section's size: a fault of the writer.
      report(SEV_FATAL | DIAG_NO_POSITION, "unable to read the temporary file of section data");
      std::memset(w.bytes + w.have, 0, n - w.have);
      w.have = n;
    }
  }
  const unsigned char* taken = w.bytes + w.at;
  w.at += n;
  return taken;
}

// Two hexadecimal digits for every byte value, and what they add to the
// checksum.
namespace {
struct hex_pair_table {
  char text[256][2];
  uint8_t sum[256];
  constexpr hex_pair_table() : text{}, sum{} {
    for (int b = 0; b < 256; ++b) {
      text[b][0] = "0123456789ABCDEF"[b >> 4];
      text[b][1] = "0123456789ABCDEF"[b & 15];
      sum[b] = static_cast<uint8_t>(text[b][0] + text[b][1]);
    }
  }
};
constexpr hex_pair_table hex_pairs;
}  // namespace

// Runs of bytes break at every 1024-byte boundary and at every fixup, and
// are written in lines of at most 32 bytes.
void ieee_format::write_data(ieee_section& s) {
  spool.rewind(s.bytes);
  uint32_t position = 0;
  size_t next = 0;
  section_window window;
  window.left = s.position;
  while (position < s.position) {
    if (next < s.fixups.size() && s.fixups[next].position <= position) {
      const ieee_fixup& f = s.fixups[next++];
      char text[192];
      char* p = fixup_expression(f, put_text(text, "LR("));
      p = put(p, ",", f.width, ").\r\n");
      emit(text, static_cast<size_t>(p - text));
      // The field's placeholder bytes are not written.
      for (uint32_t skipped = 0; skipped < f.width; skipped += IEEE_DATA_BLOCK) {
        uint32_t n = f.width - skipped;
        take_bytes(window, s, n < IEEE_DATA_BLOCK ? n : IEEE_DATA_BLOCK);
      }
      position += f.width;
      continue;
    }
    uint64_t end = s.position;
    if (next < s.fixups.size() && s.fixups[next].position < end)
      end = s.fixups[next].position;
    uint64_t boundary = (uint64_t{position} / IEEE_DATA_BLOCK + 1) * IEEE_DATA_BLOCK;
    if (boundary < end) end = boundary;
    uint32_t count = static_cast<uint32_t>(end - position);
    const unsigned char* block = take_bytes(window, s, count);
    // "LD", two digits a byte, ".\r\n", built here, as data lines are
    // nearly all of a large object.
    for (uint32_t at = 0; at < count; at += IEEE_DATA_LINE_BYTES) {
      uint32_t n = count - at;
      if (n > IEEE_DATA_LINE_BYTES) n = IEEE_DATA_LINE_BYTES;
      char* p = text_room(2 + 2 * IEEE_DATA_LINE_BYTES + 3);
      char* const start_of_line = p;
      uint32_t sum = 'L' + 'D' + '.';
      *p++ = 'L';
      *p++ = 'D';
      const unsigned char* from = block + at;
      uint32_t i = 0;
      // Four bytes a step: the loop is most of the writer's time.
      for (; i + 4 <= n; i += 4, p += 8) {
        unsigned b0 = from[i], b1 = from[i + 1], b2 = from[i + 2], b3 = from[i + 3];
        std::memcpy(p, hex_pairs.text[b0], 2);
        std::memcpy(p + 2, hex_pairs.text[b1], 2);
        std::memcpy(p + 4, hex_pairs.text[b2], 2);
        std::memcpy(p + 6, hex_pairs.text[b3], 2);
        sum += hex_pairs.sum[b0] + hex_pairs.sum[b1] + hex_pairs.sum[b2] +
               hex_pairs.sum[b3];
      }
      for (; i < n; ++i, p += 2) {
        unsigned b = from[i];
        std::memcpy(p, hex_pairs.text[b], 2);
        sum += hex_pairs.sum[b];
      }
      *p++ = '.';
      *p++ = '\r';
      *p++ = '\n';
      ieee_checksum += sum;
      text_used += static_cast<size_t>(p - start_of_line);
    }
    position += count;
  }
}

void ieee_format::release() {
  for (ieee_section* s : sections) {
    spool.clear(s->bytes);
    s->~ieee_section();
    mem_free(s);
  }
  spool.release();
  sections.clear();
  section_by_segment.clear();
  section_by_name.clear();
  any_segment = other_section_made = false;
  ieee_default_segment = NO_SEG;
  awaiting_name = line_section = nullptr;
  symbol_store.clear();
  names.clear();
  abs_publics.clear();
  pending_publics.clear();
  pending_locals.clear();
  type_target = nullptr;
  externals.clear();
  raa_destroy(external_by_half_segment);
  external_by_half_segment = nullptr;
  entry_segment = NO_SEG;
  entry_offset = 0;
  uppercase = false;
  ieee_checksum = 0;
  text_used = 0;
  last_section = nullptr;
  ladsoft_release();
}

// ---------------------------------------------------------------------------
// The LADsoft debug format's state

void ieee_format::ladsoft_init(bool records) {
  ladsoft_release();
  ladsoft_records = records;
  std::string name = IEEE_LINE_SECTION;
  int bits = 16;
  int32_t segment = fmt_section(name.data(), 2, &bits);
  line_section = section_of(segment);
  // "??LINE" is not a section of the program's: the default section must
  // still be created or declared.
  any_segment = false;
}

void ieee_format::ladsoft_line(const char* file_name, int32_t line_number,
                               int32_t segment) {
  if (segment == NO_SEG) return;
  if (!any_segment)
    default_section("strange segment conditions in OBJ driver", segment);
  if (!ladsoft_records) return;
  ieee_section* s = section_of(segment);
  if (!s || !line_section) {
    report(SEV_PANIC, "lineno directed to nonexistent segment?");
    vekt_exit(3);
  }

  // The record points at where the section stands before anything of the
  // record itself is added (the line section may be the one assembled into).
  const int32_t position = static_cast<int32_t>(s->position);
  const char* name = file_name ? file_name : "";
  // Calls come in runs from one file: the lookup is needed only on a change.
  if (last_source_index < 0 || std::strcmp(last_source.c_str(), name) != 0) {
    std::string key = name;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto found = source_index.find(key);
    if (found != source_index.end()) {
      last_source_index = found->second;
    } else {
      last_source_index = static_cast<int32_t>(source_files.size());
      source_files.push_back(name);
      source_index.emplace(key, last_source_index);
    }
    last_source = name;
  }

  const uint32_t offset = static_cast<uint32_t>(position);
  if (!line_runs.empty() && s != line_section) {
    line_run& run = line_runs.back();
    if (run.segment == segment && run.line == line_number && run.source == last_source_index) {
      if (run.count == 1) {
        run.step = offset - run.offset;
        ++run.count;
        return;
      }
      if (offset == run.offset + run.count * run.step) {
        ++run.count;
        return;
      }
    }
  }
  line_run run;
  run.source = last_source_index;
  run.segment = segment;
  run.line = line_number;
  run.offset = offset;
  line_runs.push_back(run);
  // A record about "??LINE" itself goes in at once, after the earlier ones.
  if (s == line_section) line_runs_flush();
}

void ieee_format::line_runs_flush() {
  line_run_list runs;
  std::swap(runs, line_runs);
  runs.for_each([this](const line_run& run) {
    // The record's fields are one byte of file index and two of line number.
    unsigned char record[3] = {static_cast<unsigned char>(run.source),
                               static_cast<unsigned char>(run.line),
                               static_cast<unsigned char>(run.line >> 8)};
    for (uint32_t i = 0; i < run.count; ++i) {
      append(*line_section, record, sizeof record);
      output_field(*line_section, run.segment, NO_SEG, 4, false,
                   static_cast<int32_t>(run.offset + i * run.step));
    }
  });
}

void ieee_format::ladsoft_symbol(const char* name, int32_t segment,
                                 int32_t offset, int is_global) {
  if (is_global != 0) return;
  if (is_special_name(name) && name[2] != '@') return;
  if (awaiting_name) return;
  if (segment == NO_SEG || is_frame(segment) || (segment & 1)) return;
  ieee_section* s = section_of(segment);
  if (!s && segment != ieee_default_segment) return;
  if (!name_fits(name)) return;
  // A local waiting for the default section makes that section even
  // without -g; one in a section is only written with it.
  if (s && !ladsoft_records) {
    type_target = nullptr;
    return;
  }
  symbol_store.push_back({names.keep(name), offset, s ? s->index : 0, IEEE_TYPE_UNKNOWN});
  ieee_symbol* sym = &symbol_store.back();
  if (s)
    s->locals.push_back(sym);
  else
    pending_locals.push_back(sym);
  type_target = sym;
}

void ieee_format::ladsoft_type(int32_t type_word) {
  if (!type_target) return;
  int32_t type;
  switch (type_word & 0xF8) {
    case DEBUG_TYPE_BYTE: type = 1; break;
    case DEBUG_TYPE_WORD: type = 3; break;
    case DEBUG_TYPE_DWORD: type = 5; break;
    case DEBUG_TYPE_FLOAT: type = 9; break;
    case DEBUG_TYPE_QWORD: type = 10; break;
    case DEBUG_TYPE_TBYTE: type = 11; break;
    default: type = 16; break;
  }
  int32_t count = static_cast<int32_t>(static_cast<uint32_t>(type_word) >> 8);
  if (count > 1) {
    array_types.push_back({count, type});
    type = IEEE_FIRST_ARRAY_TYPE + static_cast<int32_t>(array_types.size());
  }
  type_target->type = type;
  type_target = nullptr;
}

void ieee_format::ladsoft_release() {
  ladsoft_records = false;
  source_files.clear();
  source_index.clear();
  last_source.clear();
  last_source_index = -1;
  line_runs.clear();
  array_types.clear();
  for (ieee_section* s : sections) s->locals.clear();
  pending_locals.clear();
}
