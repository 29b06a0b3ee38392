// OMF object output for 16-bit and 32-bit segments.  Segments, groups,
// symbols, imports and exports are collected as the passes announce them;
// code goes straight into per-segment chains of data records with their
// fixups attached, and fmt_finish writes the whole file in record order.

#include "output/obj/obj.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "core/corelib.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"
#include "output/obj/obj_internal.h"

// Collects what the passes announce and writes it out as one OMF module. fmt_init empties the
// shared state st and stores the callbacks; fmt_section, fmt_directive and fmt_symbol then create
// segments, groups and externals, and names used before their segment or group exists are parked
// until it appears. fmt_output appends bytes to the segment's current data record and attaches
// fixups to that record. fmt_finish writes the name, segment, group and symbol tables, then the
// data chains, and frees what was collected. Records refer to one another by one-based indices, so
// the order in which objects are collected must be the order in which they are written.
static const char* const obj_std_macros[] = {
    "%define __SECT__ [section .text]",
    "%imacro group 1+.nolist",
    "[group %1]",
    "%endmacro",
    "%imacro uppercase 0+.nolist",
    "[uppercase %1]",
    "%endmacro",
    "%imacro export 1+.nolist",
    "[export %1]",
    "%endmacro",
    "%imacro import 1+.nolist",
    "[import %1]",
    "%endmacro",
    "%macro __VEKT_CDecl__ 1",
    "%endmacro",
    nullptr,
};

// Name of the segment created when code or a label arrives before a segment has been declared.
static const char* const DEFAULT_SEGMENT_NAME = "__VEKTDEFSEG";
static const char* const TRANSLATOR = "The Harnoly Assembler 0.98.36";

// The combine codes go into the SEGDEF attribute byte multiplied by four, so COMBINE_PUBLIC
// contributes 8.
inline constexpr int COMBINE_PRIVATE = 0;
inline constexpr int COMBINE_PUBLIC = 2;
inline constexpr int COMBINE_STACK = 5;
inline constexpr int COMBINE_COMMON = 6;
inline constexpr int GROUP_MAX_ENTRIES = 256;

// These bits form the flags byte of an export record as it is written; the low five bits carry the
// `parm=` number.
inline constexpr int EXPORT_ORDINAL = 0x80;
inline constexpr int EXPORT_RESIDENT = 0x40;
inline constexpr int EXPORT_NODATA = 0x20;
inline constexpr int EXPORT_PARM_MASK = 0x1F;

// Fixup location codes (already shifted into the big-endian location word).
inline constexpr uint32_t FIX_OFFSET16 = 0x8400;
inline constexpr uint32_t FIX_OFFSET32 = 0xA400;
inline constexpr uint32_t FIX_BASE = 0x8800;
// Added to a location when the fixup is segment relative; left out for relative calls and jumps.
// The low ten bits of the location codes are clear to take the offset within the data record.
inline constexpr uint32_t FIX_SEGMENT_RELATIVE = 0x4000;

// Frame and target methods of a fix-data byte.
inline constexpr int FRAME_SEGMENT = 0x00;
// A frame method sits in the high half of the byte and a target method in the low half, so they
// are combined with OR: a group frame with a segment target is 0x14.
inline constexpr int FRAME_GROUP = 0x10;
inline constexpr int FRAME_EXTERNAL = 0x20;
inline constexpr int FRAME_TARGET = 0x50;
inline constexpr int TARGET_SEGMENT = 4;
inline constexpr int TARGET_GROUP = 5;
inline constexpr int TARGET_EXTERNAL = 6;

// The default frame of an external. WRT_PENDING means that the name given is not declared yet;
// fmt_section or directive_group turns it into WRT_SEGMENT or WRT_GROUP.
enum wrt_kind { WRT_NONE, WRT_PENDING, WRT_SEGMENT, WRT_GROUP };

// Owned by st.externals. The segment and group pointers are borrowed from st and are meaningful
// only for the matching value of wrt.
struct omf_external {
  std::string name;
  // Non-zero makes this a common variable, written as COMDEF instead of EXTDEF.
  uint32_t common_size = 0;
  // For a common, zero means near; a non-zero value means far, with elements of that many bytes.
  uint32_t element_size = 0;
  int index = 0;
  wrt_kind wrt = WRT_NONE;
  std::string wrt_name;
  omf_segment* wrt_segment = nullptr;
  omf_group* wrt_group = nullptr;
};

struct omf_abs_public {
  std::string name;
  uint32_t offset;
  // Zero for a plain absolute symbol, otherwise the segment number without ABS_FRAME_BIT.
  uint32_t frame;
};

struct omf_import {
  std::string internal, library, import_name;
  // Decides which of ordinal and import_name is written; the other is left at its empty value.
  bool by_ordinal;
  uint32_t ordinal;
};

struct omf_export {
  // internal stays empty when the directive gives one name.
  std::string exported, internal;
  int flags;
  uint32_t ordinal;
};

// Segments, groups and externals are owned by the three pointer vectors; the maps, the tables and
// the waiting lists borrow the same pointers, so release_all must empty them together.
struct obj_state {
  FILE* out = nullptr;
  report_fn report = nullptr;
  define_symbol_fn define = nullptr;
  evaluator_fn evaluate = nullptr;

  std::vector<omf_segment*> segments;
  std::unordered_map<int32_t, omf_segment*> segment_by_number;
  // Must be reset whenever the segments are freed, or obj_segment_of would hand out a dangling
  // pointer.
  omf_segment* last_segment = nullptr;  // the last one found by number
  std::unordered_map<std::string, omf_segment*> segment_by_name;
  std::vector<omf_group*> groups;
  std::unordered_map<int32_t, omf_group*> group_by_number;
  std::unordered_map<std::string, omf_group*> group_by_name;
  // Pending group entries and default WRTs, by the name they wait for.
  std::unordered_multimap<std::string, omf_group*> groups_waiting;
  // Multimaps, because several groups or externals can wait for the same name.
  std::unordered_multimap<std::string, omf_external*> wrt_waiting;

  std::vector<omf_external*> externals;
  // External of segment number s at s / 2.
  std::vector<omf_external*> external_table;
  std::vector<omf_abs_public> abs_publics;
  std::vector<omf_import> imports;
  std::vector<omf_export> exports;

  // Counts names as they are collected, for the limit check. The indices themselves are given out
  // later, by write_lnames.
  int lname_count = 1;  // the empty name
  bool any_segment = false;
  // Reserved by fmt_init and handed to the first segment declared, whatever its name, so code
  // placed before that has a number already.
  int32_t default_segment = 0;
  bool uppercase = false;
  int32_t entry_segment = NO_SEG;
  uint32_t entry_offset = 0;
  // Set only around the call to st.define. While set, fmt_symbol takes the incoming symbol as this
  // object's name and records nothing else, and the Borland writer ignores it.
  omf_segment* awaiting_segment = nullptr;
  omf_group* awaiting_group = nullptr;
  // Set by fmt_output_name and not cleared by fmt_init, so the two may be called in either order.
  std::string input_name;
};

// Never destroyed: a run that ends in errors exits without fmt_finish, and
// the collected segments must stay reachable until then.
static obj_state& st = *new obj_state;

// Has no data of its own: the methods work on st, so one module is built at a time.
class obj_format final : public out_format {
 public:
  obj_format(debug_format* const* debug_list)
      : out_format("MS-DOS 16-bit/32-bit OMF object files", "obj", debug_list,
                   obj_std_macros) {}

  void fmt_init(FILE* out_file, report_fn report,
                define_symbol_fn define_symbol,
                evaluator_fn evaluator) override;
  int fmt_option(int, char**) override { return 0; }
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
};

static debug_format* const obj_debug_list[] = {borland_debug_format(),
                                               null_debug_list[0], nullptr};
static obj_format the_obj_format(obj_debug_list);

out_format* obj_output_format() { return &the_obj_format; }

// ---------------------------------------------------------------------------
// Small helpers

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

static const char* skip_space(const char* p) {
  while (*p && is_space(*p)) ++p;
  return p;
}

// The next blank-separated word of text at *p; *p moves past it.
static std::string next_word(const char** p) {
  const char* s = skip_space(*p);
  const char* e = s;
  while (*e && !is_space(*e)) ++e;
  *p = e;
  // Empty at the end of the text, which the directive loops use as their stop condition.
  return std::string(s, e);
}

static int32_t parse_number(const std::string& text, int* error) {
  // Missing text counts as an error, not as zero. directive_import depends on this to treat an
  // absent third word as an import by name.
  if (text.empty()) {
    *error = 1;
    return 0;
  }
  return read_number(text.c_str(), error);
}

omf_segment* obj_segment_of(int32_t segment) {
  // Output and line calls come in long runs to one segment.
  if (st.last_segment && st.last_segment->segment == segment)
    return st.last_segment;
  // Null means that the number is not a segment of this module. fmt_symbol then makes an external
  // of it, and write_fixup goes on to groups and externals.
  auto it = st.segment_by_number.find(segment);
  if (it == st.segment_by_number.end()) return nullptr;
  st.last_segment = it->second;
  return st.last_segment;
}

static omf_group* group_of(int32_t segment) {
  // Groups are filed under their own number; a reference to a group's base carries that number
  // plus one, so callers subtract one first.
  auto it = st.group_by_number.find(segment);
  return it == st.group_by_number.end() ? nullptr : it->second;
}

static omf_external* external_of(int32_t segment) {
  if (segment < 0) return nullptr;
  // Halving brings a segment number and its base number to the same slot: 14 and 15 both give 7.
  // Callers therefore need not strip the low bit.
  size_t slot = static_cast<size_t>(segment / 2);
  return slot < st.external_table.size() ? st.external_table[slot] : nullptr;
}

bool obj_any_segment() { return st.any_segment; }
bool obj_awaiting_name() { return st.awaiting_segment || st.awaiting_group; }
report_fn obj_report() { return st.report; }

bool obj_check_name(const char* name) {
  // The error is what most matters here: apart from the two places in fmt_symbol that add publics,
  // callers ignore the result and carry on with the name.
  if (std::strlen(name) <= static_cast<size_t>(OMF_NAME_MAX)) return true;
  st.report(SEV_ERROR,
            "OBJ format cannot hold names longer than 255 characters: `%s'",
            name);
  return false;
}

// OMF indices have 15 bits; beyond that they cannot be written.
static bool check_index(size_t count, const char* what) {
  if (count <= OMF_INDEX_MAX) return true;
  st.report(SEV_ERROR, "OBJ format cannot hold more than %u %s",
            static_cast<unsigned>(OMF_INDEX_MAX), what);
  return false;
}

static void add_lnames(int n) {
  // Reported once, when the count first goes over the limit.
  bool fitted = static_cast<uint32_t>(st.lname_count) <= OMF_INDEX_MAX;
  st.lname_count += n;
  if (fitted) check_index(static_cast<size_t>(st.lname_count), "names");
}

void obj_make_default_segment(int32_t segment) {
  if (st.any_segment) return;
  // A writable copy, because fmt_section takes a char*.
  char name[32];
  std::strcpy(name, DEFAULT_SEGMENT_NAME);
  int bits = 16;
  // The first segment gets st.default_segment, so any other number than that means the caller's
  // code was headed for a segment that does not exist.
  if (the_obj_format.fmt_section(name, 2, &bits) != segment)
    st.report(SEV_PANIC, "strange segment conditions in OBJ driver");
}

// ---------------------------------------------------------------------------
// Record headers

static void ledata_header(omf_record* rec) {
  rec = omf_index(rec, rec->parm[1]);
  // parm[0] moves on with the output while parm[2] keeps the address of the record's first byte.
  // write_fixup subtracts the two to find a position inside the record.
  rec->parm[2] = rec->parm[0];
  omf_x(rec, rec->parm[0]);
}

static void pubdef_header(omf_record* rec) {
  rec = omf_index(rec, rec->parm[0]);
  rec = omf_index(rec, rec->parm[1]);
  // The frame word exists only when both group and segment index are zero, which is how a record
  // of absolute symbols is told from one of segment symbols.
  if (rec->parm[0] == 0 && rec->parm[1] == 0) omf_word(rec, rec->parm[2]);
}

// ---------------------------------------------------------------------------
// Initialisation and names

static void release_all();

void obj_format::fmt_init(FILE* out_file, report_fn report,
                          define_symbol_fn define_symbol,
                          evaluator_fn evaluator) {
  // Drops whatever an earlier start collected, so that a repeated fmt_init neither leaks segments
  // nor mixes them with new ones.
  release_all();
  borland_clear();
  st.out = out_file;
  st.report = report;
  st.define = define_symbol;
  st.evaluate = evaluator;
  // Allocated before anything else can ask for a number; it is used up by the first segment
  // declared.
  st.default_segment = seg_alloc();
  st.any_segment = false;
  st.uppercase = false;
  st.entry_segment = NO_SEG;
  st.entry_offset = 0;
  st.lname_count = 1;
  st.awaiting_segment = nullptr;
  st.awaiting_group = nullptr;
  current_debug->dbg_init(this, nullptr, out_file, report);
}

void obj_format::fmt_output_name(const char* in_name, char* out_name,
                                 report_fn report) {
  st.input_name = in_name;
  // Uses the report function passed in, since st.report is not set until fmt_init has run.
  if (st.input_name.size() > static_cast<size_t>(OMF_NAME_MAX))
    report(SEV_ERROR | DIAG_NO_POSITION,
           "OBJ format cannot hold names longer than 255 characters: `%s'",
           in_name);
  set_output_extension(in_name, out_name, ".obj", report);
}

// ---------------------------------------------------------------------------
// Segments

static int32_t parse_alignment(const char* text) {
  // The result is an alignment write_segdefs has a code for. Unreadable or unsupported input is
  // reported and becomes 1, so that reading can go on.
  int error = 0;
  int32_t value = parse_number(text, &error);
  if (error) {
    st.report(SEV_ERROR, "segment alignment should be numeric");
    return 1;
  }
  switch (value) {
    case 1: case 2: case 4: case 16: case 256: case 4096:
      return value;
    case 8:
      st.report(SEV_WARNING,
                "OBJ format does not support alignment of 8: rounding up to 16");
      return 16;
    case 32: case 64: case 128:
      st.report(SEV_WARNING,
                "OBJ format does not support alignment of %d: rounding up to "
                "256",
                static_cast<int>(value));
      return 256;
    case 512: case 1024: case 2048:
      st.report(SEV_WARNING,
                "OBJ format does not support alignment of %d: rounding up to "
                "4096",
                static_cast<int>(value));
      return 4096;
    default:
      st.report(SEV_ERROR, "invalid alignment value %d", static_cast<int>(value));
      return 1;
  }
}

static void join_group(omf_segment* seg, omf_group* grp) {
  // This sets only the group used as the segment's frame. The callers list the segment in the
  // group's entries whether or not it already belonged to another one.
  if (seg->group)
    st.report(SEV_WARNING,
              "segment `%s' is already part of a group: first one takes "
              "precedence",
              seg->name.c_str());
  else
    seg->group = grp;
}

// A GRPDEF continued into a second record would define a second group, so
// a group is closed at 256 entries; reported once per directive.
static bool group_full(omf_group* grp, bool* reported) {
  // Pending names count as well, since they turn into entries once their segment is declared: 255
  // resolved and one pending leave no room.
  if (grp->resolved.size() + grp->pending.size() <
      static_cast<size_t>(GROUP_MAX_ENTRIES))
    return false;
  if (!*reported)
    st.report(SEV_ERROR, "group `%s' cannot hold more than 256 segments",
              grp->name.c_str());
  *reported = true;
  return true;
}

static void apply_attribute(omf_segment* seg, const std::string& word) {
  const char* w = word.c_str();
  if (str_icmp(w, "private") == 0) {
    seg->combine = COMBINE_PRIVATE;
  } else if (str_icmp(w, "public") == 0) {
    seg->combine = COMBINE_PUBLIC;
  } else if (str_icmp(w, "common") == 0) {
    seg->combine = COMBINE_COMMON;
  } else if (str_icmp(w, "stack") == 0) {
    seg->combine = COMBINE_STACK;
  } else if (str_icmp(w, "use16") == 0) {
    seg->use32 = 0;
  } else if (str_icmp(w, "use32") == 0) {
    seg->use32 = 1;
  } else if (str_icmp(w, "flat") == 0) {
    auto it = st.group_by_name.find("FLAT");
    if (it == st.group_by_name.end()) {
      // The group is made on first use through the ordinary directive, which acts on pass 1 only,
      // hence the constant pass. The arrays are there because the interface takes writable text.
      char directive[] = "group";
      char value[] = "FLAT";
      the_obj_format.fmt_directive(directive, value, 1);
      it = st.group_by_name.find("FLAT");
      if (it == st.group_by_name.end())
        st.report(SEV_PANIC, "failure to define FLAT?!");
    }
    // FLAT is the linker's pseudo-group: the segment takes it as its frame
    // but is not listed in its GRPDEF.
    seg->group = it->second;
  } else if (str_nicmp(w, "class=", 6) == 0) {
    seg->class_name = w + 6;
    // Kept apart from the text so that `class=` with nothing after it still gets a name entry,
    // unlike a segment without the attribute.
    seg->has_class = true;
    obj_check_name(w + 6);
  } else if (str_nicmp(w, "overlay=", 8) == 0) {
    seg->overlay = w + 8;
    seg->has_overlay = true;
    obj_check_name(w + 8);
  } else if (str_nicmp(w, "align=", 6) == 0) {
    seg->align = parse_alignment(w + 6);
  } else if (str_nicmp(w, "absolute=", 9) == 0) {
    int error = 0;
    int32_t frame = parse_number(w + 9, &error);
    if (error) {
      st.report(SEV_ERROR,
                "argument to `absolute' segment attribute should be numeric");
      frame = 0;
    }
    // An absolute segment keeps its frame in align, marked by ABS_FRAME_BIT, so the last of
    // `align=` and `absolute=` wins. The sum is unsigned because signed overflow is undefined.
    seg->align = static_cast<int32_t>(static_cast<uint32_t>(frame) +
                                      static_cast<uint32_t>(ABS_FRAME_BIT));
  }
}

static bool is_absolute(const omf_segment* seg) {
  return (seg->align & ABS_FRAME_BIT) != 0;
}

int32_t obj_format::fmt_section(char* text, int pass, int* bits_ref) {
  // No text asks for the starting state: the reserved number and 16 bits. Nothing is created yet;
  // that happens on the first output, label or declaration.
  if (!text) {
    *bits_ref = 16;
    return st.default_segment;
  }
  // Leading dots are not part of the name, so `.text` and `text` are the same segment.
  const char* p = text;
  while (*p == '.') ++p;
  const char* end = p;
  while (*end && !is_space(*end)) ++end;
  std::string name(p, end);
  const char* attributes = skip_space(end);

  auto found = st.segment_by_name.find(name);
  if (found != st.segment_by_name.end()) {
    // A later declaration, or the same line on a later pass, switches back to the existing
    // segment. The warning is tied to pass 1 so that it is not repeated.
    if (*attributes && pass == 1)
      st.report(SEV_WARNING,
                "segment attributes specified on redeclaration of segment: "
                "ignoring");
    *bits_ref = found->second->use32 ? 32 : 16;
    return found->second->segment;
  }

  auto* seg = new omf_segment;
  // any_segment must still be false here for the first segment to receive the reserved number.
  seg->segment = st.any_segment ? seg_alloc() : st.default_segment;
  st.any_segment = true;
  st.segments.push_back(seg);
  // One-based, as OMF counts; write_segdefs walks the same vector, so its order may not change
  // afterwards.
  seg->index = static_cast<int>(st.segments.size());
  check_index(st.segments.size(), "segments");
  st.segment_by_number[seg->segment] = seg;
  st.segment_by_name[name] = seg;
  seg->name = name;
  omf_record* data = omf_new(OMF_LEDATA, ledata_header, &seg->data);
  // ledata_header writes this index into the header of the segment's data records.
  data->parm[1] = static_cast<uint32_t>(seg->index);
  obj_check_name(name.c_str());

  // Attributes are read before awaiting_segment is set: `flat` may create a group, and fmt_symbol
  // would otherwise give that group's name to this segment.
  while (*attributes) {
    std::string word = next_word(&attributes);
    apply_attribute(seg, word);
    attributes = skip_space(attributes);
  }
  add_lnames(1 + seg->has_class + seg->has_overlay);

  // The name comes back through fmt_symbol as the symbol table's copy.
  st.awaiting_segment = seg;
  // The name becomes a symbol for the segment's base: the segment number plus one, or, for an
  // absolute segment, its frame as a plain number.
  if (st.define) {
    if (is_absolute(seg))
      st.define(name.c_str(), NO_SEG, seg->align & ~ABS_FRAME_BIT, nullptr, 0,
                0, this, st.report);
    else
      st.define(name.c_str(), seg->segment + 1, 0, nullptr, 0, 0, this,
                st.report);
  }
  // From here on symbols are ordinary again; left set, the next label would rename the segment.
  st.awaiting_segment = nullptr;

  // Groups that named this segment before it existed now get its index.
  auto waiting = st.groups_waiting.equal_range(name);
  for (auto it = waiting.first; it != waiting.second; ++it) {
    omf_group* grp = it->second;
    for (auto e = grp->pending.begin(); e != grp->pending.end(); ++e)
      if (*e == name) {
        // One name is removed for each waiting entry, so a group that lists the segment twice is
        // handled by two turns of the outer loop. The break is required, as erase invalidates e.
        grp->pending.erase(e);
        break;
      }
    grp->resolved.push_back(seg->index);
    join_group(seg, grp);
  }
  st.groups_waiting.erase(waiting.first, waiting.second);

  // Externals whose default WRT named this segment can now use it as their frame.
  auto wrts = st.wrt_waiting.equal_range(name);
  for (auto it = wrts.first; it != wrts.second; ++it) {
    it->second->wrt = WRT_SEGMENT;
    it->second->wrt_segment = seg;
  }
  st.wrt_waiting.erase(wrts.first, wrts.second);

  *bits_ref = seg->use32 ? 32 : 16;
  return seg->segment;
}

// ---------------------------------------------------------------------------
// Directives

static void directive_group(char* value) {
  const char* p = skip_space(value);
  while (*p == '.') ++p;
  std::string name = next_word(&p);
  // The second definition is dropped whole, its segment list included.
  if (st.group_by_name.count(name)) {
    st.report(SEV_ERROR, "group `%s' defined twice", name.c_str());
    return;
  }
  auto* grp = new omf_group;
  grp->name = name;
  grp->segment = seg_alloc();
  st.groups.push_back(grp);
  grp->index = static_cast<int>(st.groups.size());
  check_index(st.groups.size(), "groups");
  st.group_by_name[name] = grp;
  st.group_by_number[grp->segment] = grp;
  obj_check_name(name.c_str());
  add_lnames(1);

  // As with segments, the definition below returns through fmt_symbol, which stores the name in
  // this group.
  st.awaiting_group = grp;
  if (st.define)
    st.define(name.c_str(), grp->segment + 1, 0, nullptr, 0, 0,
              &the_obj_format, st.report);
  st.awaiting_group = nullptr;

  bool full_reported = false;
  for (;;) {
    std::string word = next_word(&p);
    if (word.empty()) break;
    // Words past the limit are still read but ignored, so the error appears once for the
    // directive.
    if (group_full(grp, &full_reported)) continue;
    auto seg = st.segment_by_name.find(word);
    // A segment may be listed before it is declared. With `group dgroup data bss` and only data
    // known, data's index goes into resolved, while bss goes into pending and is moved over by
    // fmt_section.
    if (seg != st.segment_by_name.end()) {
      grp->resolved.push_back(seg->second->index);
      join_group(seg->second, grp);
    } else {
      grp->pending.push_back(word);
      st.groups_waiting.emplace(word, grp);
    }
  }

  // Externals that were waiting for this name take the group as their frame.
  auto wrts = st.wrt_waiting.equal_range(name);
  for (auto it = wrts.first; it != wrts.second; ++it) {
    it->second->wrt = WRT_GROUP;
    it->second->wrt_group = grp;
  }
  st.wrt_waiting.erase(wrts.first, wrts.second);
}

static void directive_import(char* value) {
  const char* p = value;
  std::string internal = next_word(&p);
  std::string library = next_word(&p);
  if (internal.empty() || library.empty()) {
    st.report(SEV_ERROR,
              "`import' directive requires symbol name and library name");
    return;
  }
  std::string rest = skip_space(p);
  while (!rest.empty() && is_space(rest.back())) rest.pop_back();
  omf_import imp{internal, library, "", false, 0};
  int error = 0;
  // A third part that reads as a number makes this an import by ordinal, such as 12 in `import foo
  // lib.dll 12`; other text is the name inside the library, and nothing at all leaves that name
  // empty.
  int32_t ordinal = parse_number(rest, &error);
  if (!error) {
    imp.by_ordinal = true;
    imp.ordinal = static_cast<uint32_t>(ordinal);
  } else {
    imp.import_name = rest;
  }
  obj_check_name(imp.internal.c_str());
  obj_check_name(imp.library.c_str());
  obj_check_name(imp.import_name.c_str());
  st.imports.push_back(imp);
}

static void directive_export(char* value) {
  const char* p = value;
  std::string first = next_word(&p);
  if (first.empty()) {
    st.report(SEV_ERROR, "`export' directive requires export name");
    return;
  }
  // The second word is taken as a name whatever it says, so qualifiers are recognised from the
  // third word on.
  std::string second = next_word(&p);
  int flags = 0;
  uint32_t ordinal = 0;
  for (;;) {
    std::string word = next_word(&p);
    if (word.empty()) break;
    const char* w = word.c_str();
    int error = 0;
    if (str_icmp(w, "resident") == 0) {
      flags |= EXPORT_RESIDENT;
    } else if (str_icmp(w, "nodata") == 0) {
      flags |= EXPORT_NODATA;
    } else if (str_nicmp(w, "parm=", 5) == 0) {
      int32_t words = parse_number(w + 5, &error);
      if (error) {
        st.report(SEV_ERROR, "value `%s' for `parm' is non-numeric", w + 5);
        // The export is stored at the very end, so a bad qualifier discards the directive as a
        // whole.
        return;
      }
      flags |= words & EXPORT_PARM_MASK;
    } else {
      int32_t n = parse_number(word, &error);
      if (error) {
        st.report(SEV_ERROR, "unrecognised export qualifier `%s'", w);
        return;
      }
      ordinal = static_cast<uint32_t>(n);
      // The flag tells write_header_comments to append the ordinal; without it the number is not
      // written.
      flags |= EXPORT_ORDINAL;
    }
  }
  omf_export exp;
  // With two names the first is the internal one: `export foo bar` exports foo under the name bar.
  if (second.empty()) {
    exp.exported = first;
  } else {
    exp.exported = second;
    exp.internal = first;
  }
  exp.flags = flags;
  exp.ordinal = ordinal;
  obj_check_name(exp.exported.c_str());
  obj_check_name(exp.internal.c_str());
  st.exports.push_back(exp);
}

int obj_format::fmt_directive(char* name, char* value, int pass) {
  // The handlers only read the text, so a literal can take the place of a missing value.
  if (!value) value = const_cast<char*>("");
  if (std::strcmp(name, "group") == 0) {
    // Returns 1 for a directive this format knows even on a pass where it does nothing; 0 means
    // that the name is not one of ours. Groups are made on pass 1, since a second reading would
    // count as a second definition.
    if (pass == 1) directive_group(value);
    return 1;
  }
  if (std::strcmp(name, "uppercase") == 0) {
    // Only remembered here; fmt_finish passes it on before the first record is written.
    st.uppercase = true;
    return 1;
  }
  if (std::strcmp(name, "import") == 0) {
    if (pass != 2) directive_import(value);
    return 1;
  }
  if (std::strcmp(name, "export") == 0) {
    if (pass != 2) directive_export(value);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Symbols

static void resolve_default_wrt(omf_external* ext, const std::string& name) {
  // A segment takes precedence over a group of the same name.
  auto seg = st.segment_by_name.find(name);
  if (seg != st.segment_by_name.end()) {
    ext->wrt = WRT_SEGMENT;
    ext->wrt_segment = seg->second;
    return;
  }
  auto grp = st.group_by_name.find(name);
  if (grp != st.group_by_name.end()) {
    ext->wrt = WRT_GROUP;
    ext->wrt_group = grp->second;
    return;
  }
  // Not an error yet. If the name is never declared, write_fixup reports it when a fixup needs the
  // default frame.
  ext->wrt = WRT_PENDING;
  ext->wrt_name = name;
  st.wrt_waiting.emplace(name, ext);
}

static int32_t element_size_of(char* text, char** end) {
  line_scan_reset();
  // The scanner works on a shared position, so it is pointed at this text and read back afterwards
  // to tell the caller where the expression ended.
  line_scan_pos = text;
  token tok;
  tok.type = TK_NONE;
  expr_term* e = st.evaluate ? st.evaluate(line_scan, nullptr, &tok, nullptr,
                                           1, st.report, nullptr)
                             : nullptr;
  *end = line_scan_pos;
  // -1 stands for no usable size; the caller then keeps the one it has.
  if (!e) return -1;
  if (!vec_is_number(e)) {
    st.report(SEV_ERROR,
              "cannot use relocatable expression as common-variable element "
              "size");
    return -1;
  }
  return vec_number(e);
}

// The special text of an external: a default WRT, far or near, and an
// element size for a common.
static void read_external_special(omf_external* ext, bool common,
                                  const char* special) {
  // The scanner needs writable text, so it is given a copy that lives until the loop ends.
  std::string copy = special;
  char* p = copy.data();
  while (*p) {
    char* start = p;
    if (str_nicmp(p, "wrt", 3) == 0) {
      p += 3;
      while (is_blank(*p)) ++p;
      // The name runs to the colon or the end, without trailing blanks: `wrt dgroup :far` gives
      // `dgroup` and leaves p at `far`, which is read in the same turn.
      char* q = p;
      while (*q && *q != ':') ++q;
      char* name_end = q;
      while (name_end > p && is_blank(name_end[-1])) --name_end;
      resolve_default_wrt(ext, std::string(p, name_end));
      p = q;
      if (*p == ':') ++p;
    }
    if (str_nicmp(p, "far", 3) == 0) {
      // The keyword sets a starting value, 1 for far with byte elements and 0 for near; a size
      // expression after it replaces that value.
      if (common)
        ext->element_size = 1;
      else
        st.report(SEV_ERROR,
                  "`%s': `far' keyword may only be applied to common "
                  "variables\n",
                  ext->name.c_str());
      p += 3;
      while (is_blank(*p)) ++p;
    } else if (str_nicmp(p, "near", 4) == 0) {
      if (common)
        ext->element_size = 0;
      else
        st.report(SEV_ERROR,
                  "`%s': `far' keyword may only be applied to common "
                  "variables\n",
                  ext->name.c_str());
      p += 4;
      while (is_blank(*p)) ++p;
    }
    if (*p == ':') {
      ++p;
    } else if (*p) {
      if (common) {
        char* end = p;
        int32_t size = element_size_of(p, &end);
        // A negative result leaves the earlier size standing.
        if (size >= 0) ext->element_size = static_cast<uint32_t>(size);
        if (end <= p) break;  // nothing read: give up rather than spin
        p = end;
      } else {
        st.report(SEV_ERROR,
                  "`%s': element-size specifications only apply to common "
                  "variables",
                  ext->name.c_str());
        while (*p && *p != ':') ++p;
        if (*p == ':') ++p;
      }
    }
    if (p == start) break;
  }
}

void obj_format::fmt_symbol(const char* name, int32_t segment, int32_t offset,
                            int is_global, const char* special) {
  if (is_global == 3) return;
  if (name[0] == '.' && name[1] == '.' && name[2] != '@') {
    // `..start` marks the entry point and is not published as a symbol. Whether its segment
    // belongs to this module is checked in fmt_finish.
    if (std::strcmp(name, "..start") == 0) {
      st.entry_segment = segment;
      st.entry_offset = static_cast<uint32_t>(offset);
      return;
    }
    st.report(SEV_ERROR, "unrecognised special symbol `%s'", name);
  }
  // The call comes from st.define inside fmt_section, so this is the segment's own name and not a
  // label in it.
  if (st.awaiting_segment) {
    st.awaiting_segment->name = name;
    return;
  }
  if (st.awaiting_group) {
    st.awaiting_group->name = name;
    return;
  }

  // Stays false unless an external consumes the special text; on the other paths that reach the
  // end, such text is an error.
  bool special_read = false;
  if (segment == NO_SEG || (segment & ABS_FRAME_BIT)) {
    if (is_global && obj_check_name(name))
      st.abs_publics.push_back(
          {name, static_cast<uint32_t>(offset),
           segment == NO_SEG
               ? 0u
               : static_cast<uint32_t>(segment & ~ABS_FRAME_BIT)});
  } else if (segment & 1) {
    // Odd numbers are segment bases, which have no offset to publish.
    return;
  } else {
    if (!st.any_segment && segment == st.default_segment)
      obj_make_default_segment(segment);
    // Local symbols are of no interest to the object file, but the step above must come first:
    // even a local label creates the default segment.
    if (!is_global) return;
    // A number that belongs to one of our segments is a public definition; an unknown one is a
    // reference to another module.
    if (omf_segment* seg = obj_segment_of(segment)) {
      if (obj_check_name(name))
        seg->publics.push_back({name, static_cast<uint32_t>(offset)});
    } else {
      auto* ext = new omf_external;
      ext->name = name;
      bool common = is_global == 2;
      if (common) {
        // For a common variable the offset argument carries its size in bytes. Without special
        // text it is far with byte elements.
        ext->common_size = static_cast<uint32_t>(offset);
        ext->element_size = 1;
      }
      obj_check_name(name);
      if (special && *special) {
        special_read = true;
        read_external_special(ext, common, special);
      }
      st.externals.push_back(ext);
      // Fixups store this index, so write_externals has to write the externals in this same order.
      ext->index = static_cast<int>(st.externals.size());
      check_index(st.externals.size(), "externals");
      size_t slot = static_cast<size_t>(segment / 2);
      // Numbers that are not externals leave null slots, which external_of returns as they are.
      if (slot >= st.external_table.size())
        st.external_table.resize(slot + 1, nullptr);
      st.external_table[slot] = ext;
    }
  }
  if (special && !special_read)
    st.report(SEV_ERROR,
              "OBJ supports no special symbol features for this symbol type");
}

// ---------------------------------------------------------------------------
// Segment bases

int32_t obj_format::fmt_base_segment(int32_t segment) {
  // segment is the number of a base, one above the segment itself. The answer is the base that
  // really applies: the group's for a grouped segment, the frame value for an absolute one, and
  // the number unchanged when nothing better is known.
  if (omf_segment* seg = obj_segment_of(segment - 1)) {
    if (is_absolute(seg)) return seg->align;
    if (seg->group) return seg->group->segment + 1;
    return segment;
  }
  omf_external* ext = external_of(segment);
  if (!ext) return segment;
  switch (ext->wrt) {
    case WRT_SEGMENT: return ext->wrt_segment->segment + 1;
    case WRT_GROUP: return ext->wrt_group->segment + 1;
    // The default frame is not declared yet, so there is no base to name.
    case WRT_PENDING: return NO_SEG;
    default: return segment;
  }
}

// ---------------------------------------------------------------------------
// Output

static void write_fixup(omf_segment* seg, int width, bool segment_relative,
                        int32_t target, int32_t wrt) {
  if (width == 1) {
    st.report(SEV_ERROR,
              "`obj' output driver does not support one-byte relocations");
    return;
  }
  // The caller has already stored the value, so seg->data is the record that holds it. Fixups hang
  // on that record because their offsets are relative to it.
  omf_record* data = seg->data;
  omf_record* fix = data->fixups ? data->fixups
                                 : omf_new(OMF_FIXUPP, nullptr, &data->fixups);
  bool base = false;
  uint32_t location;
  // An odd target asks for the base of a segment, group or external; one less is the number it is
  // filed under. A base takes two bytes, and fmt_output has already reduced four-byte references
  // to that.
  if (target & 1) {
    base = true;
    target -= 1;
    location = FIX_BASE;
    if (width != 2)
      st.report(SEV_PANIC,
                "OBJ: 4-byte segment base fixup got through sanity check");
  } else {
    location = width == 2 ? FIX_OFFSET16 : FIX_OFFSET32;
    if (!segment_relative) fix = omf_force_width(fix, width * 8);
  }
  if (segment_relative) location |= FIX_SEGMENT_RELATIVE;
  // parm[0] is still the address of the value. In a record starting at 0x100, a 16-bit
  // segment-relative value at 0x12A gives 0x2A, and the location becomes 0xC42A.
  location |= (data->parm[0] - data->parm[2]) & 0x3FF;

  int target_method, target_index;
  // The number is looked up among segments, then groups, then externals; the kind found decides
  // the target method.
  omf_segment* target_segment = obj_segment_of(target);
  omf_group* target_group = nullptr;
  omf_external* target_external = nullptr;
  if (target_segment) {
    target_method = TARGET_SEGMENT;
    target_index = target_segment->index;
  } else if ((target_group = group_of(target))) {
    target_method = TARGET_GROUP;
    target_index = target_group->index;
  } else if ((target_external = external_of(target))) {
    target_method = TARGET_EXTERNAL;
    target_index = target_external->index;
  } else {
    st.report(SEV_PANIC, "unrecognised segment value in obj_write_fixup");
    return;
  }

  // Unless something below picks a frame, the target's own is used, and then no frame index is
  // written.
  int frame_method = FRAME_TARGET;
  int frame_index = 0;
  if (wrt == NO_SEG) {
    if (base) {
      frame_method = FRAME_TARGET;
    } else if (target_segment && target_segment->group) {
      // Code that addresses a grouped segment has the group's base in its segment register, so the
      // offset must count from there.
      frame_method = FRAME_GROUP;
      frame_index = target_segment->group->index;
    } else if (target_external) {
      switch (target_external->wrt) {
        case WRT_SEGMENT:
          frame_method = FRAME_SEGMENT;
          frame_index = target_external->wrt_segment->index;
          break;
        case WRT_GROUP:
          frame_method = FRAME_GROUP;
          frame_index = target_external->wrt_group->index;
          break;
        case WRT_PENDING:
          // The fixup is still written, with the target's own frame, so that later errors can be
          // found too.
          st.report(SEV_ERROR,
                    "default WRT specification for external `%s' unresolved",
                    target_external->name.c_str());
          break;
        default:
          break;
      }
    }
  } else if (wrt & ABS_FRAME_BIT) {
    // An absolute frame cannot be named in a fixup.
    st.report(SEV_ERROR, "far-absolute relocations not supported by OBJ format");
  } else if (omf_segment* s = obj_segment_of(wrt - 1)) {
    // WRT values are base numbers, so one is subtracted for segments and groups; external_of drops
    // the low bit itself.
    frame_method = FRAME_SEGMENT;
    frame_index = s->index;
  } else if (omf_group* g = group_of(wrt - 1)) {
    frame_method = FRAME_GROUP;
    frame_index = g->index;
  } else if (omf_external* e = external_of(wrt)) {
    frame_method = FRAME_EXTERNAL;
    frame_index = e->index;
  } else {
    st.report(SEV_PANIC, "unrecognised WRT value in obj_write_fixup");
    return;
  }

  fix = omf_word_be(fix, location);
  // One byte for both methods: a group frame with an external target is 0x10 | 6 = 0x16. No
  // displacement follows, because the addend is already in the data bytes.
  fix = omf_byte(fix, static_cast<uint32_t>(frame_method | target_method));
  if (frame_method != FRAME_TARGET)
    fix = omf_index(fix, static_cast<uint32_t>(frame_index));
  fix = omf_index(fix, static_cast<uint32_t>(target_index));
  omf_commit(fix);
}

void obj_format::fmt_output(int32_t segto, const void* data, uint32_t type,
                            int32_t segment, int32_t wrt) {
  uint32_t kind = type & OUT_KIND_MASK;
  uint32_t size = type & OUT_LEN_MASK;

  if (segto == NO_SEG) {
    // Reserving space in an absolute area merely moves the assembler's own offsets, so it passes
    // without a word and writes nothing.
    if (kind != OUT_RESV)
      st.report(SEV_ERROR, "attempt to assemble code in [ABSOLUTE] space");
    return;
  }
  if (!st.any_segment) obj_make_default_segment(segto);
  omf_segment* seg = obj_segment_of(segto);
  if (!seg) {
    st.report(SEV_PANIC, "code directed to nonexistent segment?");
    return;
  }
  // A record header opened during this call takes its start address from parm[0], so it has to
  // match the position first.
  seg->data->parm[0] = seg->position;

  switch (kind) {
    case OUT_RAWDATA: {
      omf_record* last = seg->data;
      // A record without a header has no start address yet and must go through omf_start in the
      // loop below.
      if (last->has_header && size > 0 &&
          size <= static_cast<uint32_t>(omf_room(last))) {
        // The common case: a few bytes that fit the record being filled.
        std::memcpy(last->buffer + last->used, data, size);
        last->used += static_cast<int>(size);
        omf_commit(last);
        seg->position += size;
        last->parm[0] += size;
        break;
      }
      const auto* bytes = static_cast<const uint8_t*>(data);
      uint32_t left = size;
      while (left) {
        omf_record* rec = omf_start(seg->data);
        // A full record is closed and the next one started. With room for 100 bytes and 250 to
        // write, this turn stores 100 and the following ones deal with the remaining 150.
        if (omf_room(rec) == 0) rec = omf_start(omf_continue(rec));
        uint32_t piece = static_cast<uint32_t>(omf_room(rec));
        if (piece > left) piece = left;
        rec = omf_bytes(rec, bytes, static_cast<int>(piece));
        omf_commit(rec);
        bytes += piece;
        left -= piece;
        // Both counters advance with each piece, so a record opened on the next turn gets the
        // address of its own first byte.
        seg->position += piece;
        rec->parm[0] += piece;
      }
      break;
    }
    case OUT_ADDR:
    case OUT_REL2ADR:
    case OUT_REL4ADR: {
      bool relative = kind != OUT_ADDR;
      if (segment == NO_SEG && relative)
        st.report(SEV_ERROR,
                  "relative call to absolute address not supported by OBJ "
                  "format");
      bool far_absolute = segment != NO_SEG && (segment & ABS_FRAME_BIT);
      if (far_absolute)
        st.report(SEV_ERROR,
                  "far-absolute relocations not supported by OBJ format");
      int32_t value;
      // Copied bytewise, as data need not be aligned for a 32-bit read.
      std::memcpy(&value, data, sizeof value);
      int width;
      if (kind == OUT_REL2ADR) {
        value = static_cast<int32_t>(static_cast<uint32_t>(value) + size - 2);
        width = 2;
      } else if (kind == OUT_REL4ADR) {
        value = static_cast<int32_t>(static_cast<uint32_t>(value) + size - 4);
        width = 4;
      } else {
        // Address sizes other than one and two bytes are stored as four.
        width = size == 1 || size == 2 ? static_cast<int>(size) : 4;
      }
      omf_record* rec = seg->data;
      if (width == 1)
        rec = omf_byte(rec, static_cast<uint32_t>(value));
      else if (width == 2)
        rec = omf_word(rec, static_cast<uint32_t>(value));
      else
        rec = omf_dword(rec, static_cast<uint32_t>(value));
      omf_commit(rec);

      int fixup_width = width;
      // A base is 16 bits wide, so in a four-byte field the fixup covers the low word and the high
      // word stays as stored. The low word must be zero, since a base reference cannot carry an
      // addend.
      if (segment != NO_SEG && !far_absolute && (segment & 1) && width == 4) {
        fixup_width = 2;
        if (value & 0xFFFF)
          st.report(SEV_ERROR,
                    "OBJ format cannot handle complex dword-size segment base "
                    "references");
      }
      // Plain numbers need no fixup. The call has to follow the store above, which may have moved
      // on to a new record.
      if (segment != NO_SEG && !far_absolute)
        write_fixup(seg, fixup_width, !relative, segment, wrt);
      seg->position += static_cast<uint32_t>(width);
      break;
    }
    case OUT_RESV:
      // Reserved space has no bytes in the file. Closing the record lets the next data start at
      // its own address: after 3 bytes at 0 and 16 reserved, the next record begins at 19.
      if (seg->data->has_header) omf_continue(seg->data);
      seg->position += size;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Writing the file

static void write_header_comments(int debug_info) {
  omf_record* rec = omf_new(OMF_THEADR, nullptr, nullptr);
  rec = omf_name(rec, st.input_name.c_str());
  omf_commit(rec);
  omf_flush(rec);

  // The same record is reused for the comments; its type may change only because the THEADR was
  // flushed.
  rec->type = OMF_COMENT;
  rec = omf_word_be(rec, 0x0000);
  rec = omf_name(rec, TRANSLATOR);
  omf_commit(rec);
  omf_flush(rec);

  for (const omf_import& imp : st.imports) {
    rec = omf_word_be(rec, 0x00A0);
    // This byte is 1 for an import and 2 for an export; the one after it tells whether an ordinal
    // or a name closes the import.
    rec = omf_byte(rec, 1);
    rec = omf_byte(rec, imp.by_ordinal ? 1 : 0);
    rec = omf_name(rec, imp.internal.c_str());
    rec = omf_name(rec, imp.library.c_str());
    if (imp.by_ordinal)
      rec = omf_word(rec, imp.ordinal);
    else
      rec = omf_name(rec, imp.import_name.c_str());
    omf_commit(rec);
    omf_flush(rec);
  }
  for (const omf_export& exp : st.exports) {
    rec = omf_word_be(rec, 0x00A0);
    rec = omf_byte(rec, 2);
    rec = omf_byte(rec, static_cast<uint32_t>(exp.flags));
    rec = omf_name(rec, exp.exported.c_str());
    rec = omf_name(rec, exp.internal.c_str());
    // The ordinal is present only with its flag bit, which a reader has seen in the flags byte by
    // then.
    if (exp.flags & EXPORT_ORDINAL) rec = omf_word(rec, exp.ordinal);
    omf_commit(rec);
    omf_flush(rec);
  }
  if (debug_info) {
    rec = omf_byte(rec, 0x40);
    rec = omf_byte(rec, 0xA1);
    omf_commit(rec);
    omf_flush(rec);
  }
  mem_free(rec);
}

static void write_lnames() {
  omf_record* rec = omf_new(OMF_LNAMES, nullptr, nullptr);
  // next is the index of the name written last; the empty name holds index 1. This must run before
  // the segment and group tables, which use the indices stored here.
  int next = 1;
  rec = omf_name(rec, "");
  omf_commit(rec);
  auto add = [&](const std::string& name) {
    rec = omf_name(rec, name.c_str());
    omf_commit(rec);
    return ++next;
  };
  for (omf_segment* seg : st.segments) {
    seg->name_index = add(seg->name);
    // A missing class or overlay refers to the empty name. A first segment with a class and no
    // overlay gets name 2, class 3 and overlay 1.
    seg->class_index = seg->has_class ? add(seg->class_name) : 1;
    seg->overlay_index = seg->has_overlay ? add(seg->overlay) : 1;
  }
  for (omf_group* grp : st.groups) grp->name_index = add(grp->name);
  omf_flush(rec);
  mem_free(rec);
}

static void write_segdefs() {
  omf_record* rec = omf_new(OMF_SEGDEF, nullptr, nullptr);
  for (omf_segment* seg : st.segments) {
    // Bit 0 is the 32-bit flag and the combine code starts at bit 2; the alignment code is added
    // further down. A public 32-bit segment aligned to 16 gives 8 + 1 + 0x60 = 0x69.
    uint32_t attributes = static_cast<uint32_t>(seg->combine) * 4 +
                          static_cast<uint32_t>(seg->use32);
    uint32_t length = seg->position;
    // Exactly 64 KB does not fit a 16-bit length, so it is written as length 0 with the bit of
    // value 2 set.
    if (!seg->use32 && length == 0x10000) {
      attributes += 2;
      length = 0;
    } else if (!seg->use32 && length > 0x10000) {
      st.report(SEV_ERROR | DIAG_NO_POSITION, "16-bit segment `%s' exceeds 64 KB",
                seg->name.c_str());
    }
    if (!is_absolute(seg)) {
      int32_t a = seg->align;
      if (a < 2) attributes |= 0x20;
      else if (a < 4) attributes |= 0x40;
      else if (a < 16) attributes |= 0xA0;
      else if (a < 256) attributes |= 0x60;
      else if (a < 4096) attributes |= 0x80;
      else {
        // In a 16-bit SEGDEF, linkers of the Watcom family read this
        // alignment as a load-time locatable segment with five more bytes;
        // only the 32-bit record means a 4096-byte page.
        attributes |= 0xC0;
        rec = omf_force_width(rec, 32);
        if (a > 4096)
          st.report(SEV_ERROR | DIAG_NO_POSITION,
                    "segment `%s' requires more alignment than OBJ format "
                    "supports",
                    seg->name.c_str());
      }
    }
    rec = omf_byte(rec, attributes);
    // An absolute segment leaves the alignment code at 0, and its frame and a zero offset byte
    // come before the length.
    if (is_absolute(seg)) {
      rec = omf_x(rec, static_cast<uint32_t>(seg->align & ~ABS_FRAME_BIT));
      rec = omf_byte(rec, 0);
    }
    rec = omf_x(rec, length);
    rec = omf_index(rec, static_cast<uint32_t>(seg->name_index));
    rec = omf_index(rec, static_cast<uint32_t>(seg->class_index));
    rec = omf_index(rec, static_cast<uint32_t>(seg->overlay_index));
    omf_commit(rec);
    // One record per segment. Nothing in it states the index; the linker counts the records.
    omf_flush(rec);
  }
  mem_free(rec);
}

static void write_grpdefs() {
  omf_record* rec = omf_new(OMF_GRPDEF, nullptr, nullptr);
  for (omf_group* grp : st.groups) {
    // Names still pending here were never declared. They are reported, and the group is written
    // with the segments it did find.
    for (const std::string& missing : grp->pending)
      st.report(SEV_ERROR | DIAG_NO_POSITION,
                "group `%s' contains undefined segment `%s'", grp->name.c_str(),
                missing.c_str());
    rec = omf_index(rec, static_cast<uint32_t>(grp->name_index));
    for (int index : grp->resolved) {
      rec = omf_byte(rec, 0xFF);
      rec = omf_index(rec, static_cast<uint32_t>(index));
    }
    omf_commit(rec);
    omf_flush(rec);
  }
  mem_free(rec);
}

static void write_pubdefs() {
  omf_record* rec = omf_new(OMF_PUBDEF, pubdef_header, nullptr);
  for (omf_segment* seg : st.segments) {
    // The header callback reads these, so they are set before the segment's first name; the flush
    // after the loop keeps segments from sharing a header.
    rec->parm[0] = seg->group ? static_cast<uint32_t>(seg->group->index) : 0;
    rec->parm[1] = static_cast<uint32_t>(seg->index);
    for (const omf_public& pub : seg->publics) {
      rec = omf_name(rec, pub.name.c_str());
      rec = omf_x(rec, pub.offset);
      rec = omf_index(rec, 0);
      omf_commit(rec);
    }
    omf_flush(rec);
  }
  // Zero in both makes pubdef_header add the frame word from parm[2].
  rec->parm[0] = rec->parm[1] = 0;
  bool first = true;
  for (const omf_abs_public& pub : st.abs_publics) {
    // A record has one frame, so a change of frame starts another: frames 0, 0, 0x40 make two
    // records. first covers the start, when parm[2] has not been set from a symbol.
    if (first || pub.frame != rec->parm[2]) {
      omf_flush(rec);
      rec->parm[2] = pub.frame;
      first = false;
    }
    rec = omf_name(rec, pub.name.c_str());
    rec = omf_x(rec, pub.offset);
    rec = omf_index(rec, 0);
    omf_commit(rec);
  }
  omf_flush(rec);
  mem_free(rec);
}

static void write_externals() {
  omf_record* rec = omf_new(OMF_EXTDEF, nullptr, nullptr);
  for (omf_external* ext : st.externals) {
    uint8_t kind = ext->common_size ? OMF_COMDEF : OMF_EXTDEF;
    // Both record types share one run of indices, so the order is kept and the record is switched
    // whenever the kind changes, after flushing what it holds.
    if (kind != rec->type) {
      omf_flush(rec);
      rec->type = kind;
    }
    rec = omf_name(rec, ext->name.c_str());
    rec = omf_index(rec, 0);
    if (kind == OMF_COMDEF) {
      // Far commons are given as a number of elements and their size, so 100 bytes in elements of
      // 4 are written as 25 and 4; near ones as a plain byte count.
      if (ext->element_size) {
        rec = omf_byte(rec, 0x61);
        rec = omf_comdef_length(rec, ext->common_size / ext->element_size);
        rec = omf_comdef_length(rec, ext->element_size);
      } else {
        rec = omf_byte(rec, 0x62);
        rec = omf_comdef_length(rec, ext->common_size);
      }
    }
    omf_commit(rec);
  }
  omf_flush(rec);
  mem_free(rec);
}

static void write_single_comment(std::initializer_list<uint8_t> bytes) {
  omf_record* rec = omf_new(OMF_COMENT, nullptr, nullptr);
  for (uint8_t b : bytes) rec = omf_byte(rec, b);
  omf_commit(rec);
  omf_flush(rec);
  mem_free(rec);
}

static void write_modend(const omf_segment* entry) {
  omf_record* rec = omf_new(OMF_MODEND, nullptr, nullptr);
  // The start address consists of a frame, the target segment and an offset. A grouped entry
  // segment uses its group as the frame; without an entry, a zero byte is the whole record.
  if (entry) {
    rec = omf_byte(rec, 0xC1);
    if (entry->group) {
      rec = omf_byte(rec, 0x10);
      rec = omf_index(rec, static_cast<uint32_t>(entry->group->index));
    } else {
      rec = omf_byte(rec, 0x00);
      rec = omf_index(rec, static_cast<uint32_t>(entry->index));
    }
    rec = omf_index(rec, static_cast<uint32_t>(entry->index));
    rec = omf_x(rec, st.entry_offset);
  } else {
    rec = omf_byte(rec, 0x00);
  }
  omf_commit(rec);
  omf_flush(rec);
  mem_free(rec);
}

static void release_all() {
  for (omf_segment* seg : st.segments) {
    // Null once fmt_finish has written the chain; still set when the run is started over before
    // that.
    if (seg->data) omf_free_chain(seg->data);
    delete seg;
  }
  omf_spill_release();
  for (omf_group* grp : st.groups) delete grp;
  for (omf_external* ext : st.externals) delete ext;
  st.segments.clear();
  st.segment_by_number.clear();
  st.last_segment = nullptr;
  st.segment_by_name.clear();
  st.groups.clear();
  st.group_by_number.clear();
  st.group_by_name.clear();
  st.groups_waiting.clear();
  st.wrt_waiting.clear();
  st.externals.clear();
  st.external_table.clear();
  st.abs_publics.clear();
  st.imports.clear();
  st.exports.clear();
}

void obj_format::fmt_finish(int debug_info) {
  // Both settings must be in place before the first record is flushed.
  omf_set_output(st.out);
  omf_set_uppercase(st.uppercase);

  write_header_comments(debug_info);
  // The order matters: write_segdefs and write_grpdefs use the name indices that this call
  // assigns.
  write_lnames();
  write_segdefs();
  write_grpdefs();
  write_pubdefs();
  write_externals();
  if (debug_info || st.entry_segment == NO_SEG)
    write_single_comment({0x40, 0xA2, 0x01});
  if (debug_info) {
    borland_write_types();
    borland_write_lines();
  }
  const omf_segment* entry = nullptr;
  if (st.entry_segment != NO_SEG) {
    // Null when `..start` lies in an external or is absolute. After the error the module is closed
    // without a start address.
    entry = obj_segment_of(st.entry_segment);
    if (!entry)
      st.report(SEV_ERROR | DIAG_NO_POSITION, "entry point is not in this module");
  }
  if (debug_info) borland_write_symbols(st.segments, entry, st.entry_offset);
  for (omf_segment* seg : st.segments) {
    omf_write_chain(seg->data);
    // The chain is gone after writing; the null keeps release_all from freeing it again.
    seg->data = nullptr;
  }
  write_modend(entry);

  // Comes after the symbols are written, because the locals point to names that the Borland writer
  // frees here.
  current_debug->dbg_finish();
  omf_set_output(nullptr);
  omf_set_uppercase(false);
  if (st.out) close_output_file(st.out, st.report);
  st.out = nullptr;
  release_all();
}
