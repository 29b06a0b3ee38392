// The pass loop: a first pass that defines labels and sizes every line,
// optional optimisation passes that repeat the sizing until no label moves,
// and the final pass that produces the code; plus the bracketed directives
// and EQU, which the loop handles itself.

#include "driver/passes.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/corelib.h"
#include "core/input_files.h"
#include "core/settings.h"
#include "driver/relaxation.h"
#include "encoder/assemble.h"
#include "frontend/mnemonics.h"
#include "encoder/templates.h"
#include "frontend/eval.h"
#include "frontend/keywords.h"
#include "frontend/parser.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"
#include "listing/listing.h"
#include "listing/listing_offset.h"
#include "output/formats.h"

asm_location assembly_location;

// One forward-reference record: an operand that named a label not yet
// defined in the first pass, so that the second pass sizes it alike.
struct forward_ref {
  int32_t line;
  int32_t operand;
};

// State of the run and of the pass in progress.
struct pass_state {
  out_format* ofmt = nullptr;
  line_source* source = nullptr;
  report_fn report = nullptr;
  listing_interface* listing = nullptr;
  // What the encoder is given: nothing in a run without a listing, where
  // every listing call would return at once, so that each emitted piece
  // skips the call.
  listing_interface* encoder_listing = nullptr;

  int pass_limit = 2;
  int pass_counter = 1;
  int parser_pass = 1;
  int format_pass = 1;
  define_symbol_fn definer = nullptr;

  int32_t segment = NO_SEG;
  int bits = 16;
  int32_t cpu_level = 0;
  int32_t line_number = 0;
  // Only one stabilising pass may declare COMMON names: a repeated one
  // would define them again.
  bool common_declared = false;

  // The offset reached in each segment, by segment number.  Lines mostly
  // follow one another in one segment: its offset is kept in cached_offset
  // and goes to the table only when another segment comes.
  std::vector<int32_t> offsets;
  int32_t cached_segment = NO_SEG;
  int32_t cached_offset = 0;
  bool cached_changed = false;
  saa* forward_refs = nullptr;
  forward_ref* next_ref = nullptr;

  // The jump relaxation watches the first optimisation pass (for EQU
  // values that follow labels) and records the second; after a recording
  // it could not use, the passes over the source go on alone.
  bool relax_given_up = false;
  bool relax_observing = false;
};

static pass_state ps;
static bool reference_loop = false;

void pass_loop_use_reference(bool on) { reference_loop = on; }

static bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

static char* skip_blanks(char* p) {
  while (is_blank(*p)) ++p;
  return p;
}

static void trim_right(char* p) {
  size_t n = std::strlen(p);
  while (n && is_blank(p[n - 1])) p[--n] = '\0';
}

static bool is_identifier(const char* p) {
  auto first = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '.' || c == '?' || c == '@';
  };
  if (!first(*p)) return false;
  for (++p; *p; ++p)
    if (!first(*p) && !(*p >= '0' && *p <= '9') && *p != '$' && *p != '#' &&
        *p != '~')
      return false;
  return true;
}

// ---------------------------------------------------------------------------
// Directive recognition

struct directive_name {
  const char* keyword;
  int code;
};

static const directive_name directive_names[] = {
    {"segment", DIRECTIVE_SEGMENT}, {"section", DIRECTIVE_SEGMENT},
    {"extern", DIRECTIVE_EXTERN},   {"bits", DIRECTIVE_BITS},
    {"global", DIRECTIVE_GLOBAL},   {"common", DIRECTIVE_COMMON},
    {"absolute", DIRECTIVE_ABSOLUTE}, {"debug", DIRECTIVE_DEBUG},
    {"warning", DIRECTIVE_WARNING}, {"cpu", DIRECTIVE_CPU},
    {"list", DIRECTIVE_LIST},       {"default", DIRECTIVE_DEFAULT},
};

int directive_keyword(char* line, char** value_out, char** keyword_out) {
  char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '[') return DIRECTIVE_NONE;
  char* close = std::strchr(p, ']');
  if (!close) return DIRECTIVE_NONE;
  char* after = skip_blanks(close + 1);
  if (*after && *after != ';') return DIRECTIVE_NONE;
  *close = '\0';

  char* keyword = p + 1;
  char* end = keyword;
  while (*end && *end != ' ' && *end != '\t') ++end;
  char* value = end;
  if (*end) {
    *end = '\0';
    value = end + 1;
    while (*value == ' ' || *value == '\t') ++value;
  }
  *value_out = value;
  if (keyword_out) *keyword_out = keyword;
  for (const directive_name& d : directive_names)
    if (str_icmp(keyword, d.keyword) == 0) return d.code;
  return DIRECTIVE_UNKNOWN;
}

struct cpu_name {
  const char* name;
  int level;
  bool exact;  // the numeric names must match as written
};

static const cpu_name cpu_names[] = {
    {"8086", 0, true},       {"186", 1, true},        {"286", 2, true},
    {"386", 3, true},        {"486", 4, true},        {"586", 5, true},
    {"pentium", 5, false},   {"686", 6, true},        {"ppro", 6, false},
    {"pentiumpro", 6, false}, {"p2", 6, false},       {"p3", 7, false},
    {"katmai", 7, false},    {"p4", 8, false},        {"willamette", 8, false},
    {"prescott", 9, false},  {"x64", 10, false},      {"ia64", 15, false},     {"ia-64", 15, false},
    {"itanium", 15, false},  {"itanic", 15, false},   {"merced", 15, false},
};

int cpu_level_by_name(const char* value) {
  for (const cpu_name& c : cpu_names)
    if (c.exact ? std::strcmp(value, c.name) == 0
                : str_icmp(value, c.name) == 0)
      return c.level;
  return -1;
}

// ---------------------------------------------------------------------------
// Directive handlers

// Error before the final pass, the given severity in it.
static int severity_by_parser_pass(int final_severity) {
  return ps.parser_pass == 2 ? final_severity : SEV_ERROR;
}
static int severity_by_stage(int final_severity) {
  return pass_stage == 2 ? final_severity : SEV_ERROR;
}

// "name:special" -> name and special (null without ':').
static char* split_special(char* value) {
  char* colon = std::strchr(value, ':');
  if (!colon) return nullptr;
  *colon = '\0';
  return colon + 1;
}

static void final_pass_declaration(char* value) {
  if (char* special = split_special(value)) {
    trim_right(value);
    ps.ofmt->fmt_symbol(value, 0, 0, 3, special);
  }
}

static void directive_extern(char* value) {
  if (*value == '$') ++value;
  if (pass_stage == 2) {
    final_pass_declaration(value);
    return;
  }
  if (ps.pass_counter != 1) return;
  char* special = split_special(value);
  trim_right(value);
  if (!is_identifier(value)) {
    ps.report(SEV_ERROR, "identifier expected after EXTERN");
    return;
  }
  if (symbol_is_external(value)) return;
  int saved_stage = pass_stage;
  pass_stage = 1;
  symbol_mark_global(value, special, ps.report);
  symbol_define(value, seg_alloc(), 0, nullptr, 0, 1, ps.ofmt, ps.report);
  pass_stage = saved_stage;
}

static void directive_global(char* value) {
  if (*value == '$') ++value;
  if (pass_stage == 2) {
    final_pass_declaration(value);
    return;
  }
  if (ps.pass_counter != 1) return;
  char* special = split_special(value);
  trim_right(value);
  if (!is_identifier(value)) {
    ps.report(SEV_ERROR, "identifier expected after GLOBAL");
    return;
  }
  symbol_mark_global(value, special, ps.report);
}

static void directive_common(char* value) {
  if (*value == '$') ++value;
  if (pass_stage == 2) {
    // The name ends at its first blank; only the special text matters.
    char* special = split_special(value);
    if (!special) return;
    char* end = value;
    while (*end && !is_blank(*end)) ++end;
    *end = '\0';
    ps.ofmt->fmt_symbol(value, 0, 0, 3, special);
    return;
  }
  if (pass_stage != 1 || ps.common_declared) return;
  char* end = value;
  while (*end && !is_blank(*end)) ++end;
  char* size_text = skip_blanks(end);
  *end = '\0';
  if (!is_identifier(value)) {
    ps.report(SEV_ERROR, "identifier expected after COMMON");
    return;
  }
  if (!*size_text) {
    ps.report(SEV_ERROR, "no size specified in COMMON declaration");
    return;
  }
  char* special = split_special(size_text);
  int error = 0;
  int32_t size = read_number(size_text, &error);
  if (error) {
    ps.report(SEV_ERROR, "invalid size specified in COMMON declaration");
    return;
  }
  symbol_define_common(value, seg_alloc(), size, special, ps.ofmt, ps.report);
}

static void directive_absolute(char* value) {
  line_scan_reset();
  line_scan_pos = value;
  token tok;
  tok.type = TK_NONE;
  expr_term* e = expr_evaluate(line_scan, nullptr, &tok, nullptr,
                               ps.format_pass, ps.report, nullptr);
  if (!e) {
    if (ps.pass_counter == 1)
      absolute_offset = 0x100;
    else
      ps.report(SEV_PANIC, "invalid ABSOLUTE address in pass two");
  } else if (!vec_is_relocatable(e)) {
    ps.report(severity_by_stage(SEV_PANIC),
              "cannot use non-relocatable expression as ABSOLUTE address");
  } else {
    absolute_segment = vec_segment(e);
    absolute_offset = vec_number(e);
  }
  in_absolute = 1;
  ps.segment = NO_SEG;
}

static void directive_bits(char* value) {
  const char* p = skip_blanks(value);
  long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n < 1000000) n = n * 10 + (*p - '0');
  if (n == 16) {
    ps.bits = 16;
  } else if (n == 32) {
    if (ps.cpu_level < (3 << TF_LEVEL_SHIFT)) {
      ps.report(SEV_ERROR,
                "cannot specify 32-bit segment on processor below a 386");
      ps.bits = 16;
    } else {
      ps.bits = 32;
    }
  } else if (n == 64) {
    if (!format_holds_long_mode(ps.ofmt)) {
      ps.report(severity_by_stage(SEV_FATAL),
                "%s output format does not support 64-bit code",
                ps.ofmt->keyword);
      ps.bits = 16;
    } else if (ps.cpu_level < (10 << TF_LEVEL_SHIFT)) {
      ps.report(SEV_ERROR,
                "cannot specify 64-bit segment on processor below an x64");
      ps.bits = 16;
    } else {
      ps.bits = 64;
    }
  } else {
    ps.report(severity_by_stage(SEV_FATAL),
              "`%s' is not a valid segment size; must be 16, 32 or 64", value);
    ps.bits = 16;
  }
}

// "default rel" and "default abs" written plainly.  No standard macro
// serves them: one would take over every label called "default".
static bool plain_default_directive(const char* text) {
  if ((text[0] | 0x20) != 'd') return false;  // most lines, without a call
  if (str_nicmp(text, "default", 7) != 0 || !is_blank(text[7])) return false;
  const char* p = skip_blanks(const_cast<char*>(text + 7));
  if (str_nicmp(p, "rel", 3) != 0 && str_nicmp(p, "abs", 3) != 0) return false;
  p = skip_blanks(const_cast<char*>(p + 3));
  return *p == '\0' || *p == ';';
}

// DEFAULT REL / DEFAULT ABS: what [x] without a register means in BITS 64.
static void directive_default(char* value) {
  if (char* comment = std::strchr(value, ';')) *comment = '\0';
  trim_right(value);
  const char* p = skip_blanks(value);
  if (str_icmp(p, "rel") == 0) {
    frontend_mode.default_rel = true;
  } else if (str_icmp(p, "abs") == 0) {
    frontend_mode.default_rel = false;
  } else {
    ps.report(SEV_ERROR, "unknown parameter `%s' to DEFAULT directive", p);
  }
}

static void directive_cpu(char* value) {
  trim_right(value);
  int level = cpu_level_by_name(value);
  if (level < 0) {
    ps.report(severity_by_stage(SEV_FATAL), "unknown 'cpu' type");
    level = 15;
  }
  ps.cpu_level = level << TF_LEVEL_SHIFT;
}

static void directive_debug(char* value) {
  char* end = value;
  while (*end && !is_blank(*end)) ++end;
  char* argument = skip_blanks(end);
  *end = '\0';
  if (!is_identifier(value)) {
    ps.report(ps.pass_counter == 1 ? SEV_ERROR : SEV_PANIC,
              "identifier expected after DEBUG");
    return;
  }
  if (ps.pass_counter == ps.pass_limit)
    ps.ofmt->current_debug->dbg_directive(value, argument);
}

static void directive_warning(char* value) {
  if (ps.parser_pass == 2) return;
  char* p = skip_blanks(value);
  int off = 0;
  if (*p == '+' || *p == '-') off = *p++ == '-';
  trim_right(p);
  int warning_class = warning_class_find(p);
  if (!warning_class) {
    ps.report(SEV_ERROR, "invalid warning id in WARNING directive");
    return;
  }
  settings.warning_off[warning_class] = static_cast<unsigned char>(off);
}

static void directive_list(char* value) {
  char* p = skip_blanks(value);
  char sign = *p;
  if ((sign == '+' || sign == '-') && !*skip_blanks(p + 1)) {
    listing_user_off = sign == '-';
    return;
  }
  ps.report(SEV_ERROR, "invalid parameter to \"list\" directive");
}

static void handle_directive(int code, char* keyword, char* value) {
  switch (code) {
    case DIRECTIVE_SEGMENT: {
      int32_t seg = ps.ofmt->fmt_section(value, ps.format_pass, &ps.bits);
      if (seg == -1) {
        ps.report(severity_by_parser_pass(SEV_PANIC),
                  "segment name `%s' not recognised", value);
      } else {
        in_absolute = 0;
        ps.segment = seg;
      }
      break;
    }
    case DIRECTIVE_EXTERN: directive_extern(value); break;
    case DIRECTIVE_BITS: directive_bits(value); break;
    case DIRECTIVE_GLOBAL: directive_global(value); break;
    case DIRECTIVE_COMMON: directive_common(value); break;
    case DIRECTIVE_ABSOLUTE: directive_absolute(value); break;
    case DIRECTIVE_DEBUG: directive_debug(value); break;
    case DIRECTIVE_WARNING: directive_warning(value); break;
    case DIRECTIVE_CPU: directive_cpu(value); break;
    case DIRECTIVE_LIST: directive_list(value); break;
    case DIRECTIVE_DEFAULT: directive_default(value); break;
    default:
      if (!ps.ofmt->fmt_directive(keyword, value, ps.format_pass))
        ps.report(severity_by_parser_pass(SEV_PANIC),
                  "unrecognised directive [%s]", keyword);
      break;
  }
}

// ---------------------------------------------------------------------------
// EQU

static bool is_special_name(const char* name) {
  return name[0] == '.' && name[1] == '.' && name[2] != '@';
}

static void handle_equ(instruction& ins) {
  const operand& a = ins.operands[0];
  const operand& b = ins.operands[1];
  bool one_value = ins.operand_count == 1 && (a.type & OT_IMM);
  bool seg_offset = ins.operand_count == 2 && (a.type & OT_IMM) &&
                    (a.type & OT_COLON) && a.segment == NO_SEG &&
                    (b.type & OT_IMM) && b.segment == NO_SEG;
  int32_t frame = static_cast<int32_t>(static_cast<uint32_t>(a.offset) +
                                       static_cast<uint32_t>(ABS_FRAME_BIT));
  // Symbols hold 32 bits; only 64-bit code computes more.
  if (ps.parser_pass == 2 && one_value &&
      (a.offset < INT32_MIN || a.offset > static_cast<int64_t>(UINT32_MAX)))
    ps.report(SEV_WARNING | diag_class(WARN_NUMBER_OVERFLOW),
              "EQU value does not fit in 32 bits");

  if (ps.parser_pass == 1) {
    if (!ins.label_name) {
      ps.report(SEV_ERROR, "EQU not preceded by label");
      return;
    }
    if (is_special_name(ins.label_name)) return;
    if (one_value && a.wrt == NO_SEG) {
      ps.definer(ins.label_name, a.segment, a.offset, nullptr, 0,
                 (a.operand_flags & OPF_EXTERNAL) != 0, ps.ofmt, ps.report);
    } else if (seg_offset && a.wrt == NO_SEG && b.wrt == NO_SEG) {
      ps.definer(ins.label_name, frame, b.offset, nullptr, 0, 0, ps.ofmt,
                 ps.report);
    } else {
      ps.report(SEV_ERROR, "bad syntax for EQU");
    }
    return;
  }

  if (!ins.label_name || !is_special_name(ins.label_name)) return;
  if (one_value)
    symbol_define(ins.label_name, a.segment, a.offset, nullptr, 0, 0, ps.ofmt,
                  ps.report);
  else if (seg_offset)
    symbol_define(ins.label_name, frame, b.offset, nullptr, 0, 0, ps.ofmt,
                  ps.report);
  else
    ps.report(SEV_ERROR, "bad syntax for EQU");
}

// ---------------------------------------------------------------------------
// Ordinary lines

// Without optimisation the second pass must size every operand that was a
// forward reference in the first pass as the first pass did.
static void track_forward_refs(instruction& ins) {
  int operands = ins.operand_count < MAX_OPERANDS ? ins.operand_count
                                                  : MAX_OPERANDS;
  if (ps.pass_counter > 1) {
    // Records of lines that did not come round again are passed over.
    while (ps.next_ref && ps.next_ref->line < ps.line_number)
      ps.next_ref = static_cast<forward_ref*>(saa_next(ps.forward_refs));
    ins.has_forward_ref = 0;
    while (ps.next_ref && ps.next_ref->line == ps.line_number) {
      ins.has_forward_ref = 1;
      int32_t i = ps.next_ref->operand;
      if (i >= 0 && i < MAX_OPERANDS) ins.operands[i].operand_flags |= OPF_FORWARD;
      ps.next_ref = static_cast<forward_ref*>(saa_next(ps.forward_refs));
    }
  }
  if (!ins.has_forward_ref) return;
  if (ps.pass_counter == 1) {
    for (int i = 0; i < operands; ++i)
      if (ins.operands[i].operand_flags & OPF_FORWARD) {
        auto* r = static_cast<forward_ref*>(saa_append(ps.forward_refs));
        *r = {ps.line_number, i};
      }
  } else {
    // The first pass saw no value for these operands, so it could not take
    // a signed-byte or by-one form: neither may this one.
    for (int i = 0; i < operands; ++i)
      if (ins.operands[i].operand_flags & OPF_FORWARD)
        ins.operands[i].type &= ~(OT_ONE | OT_SBYTE);
  }
}

static int32_t debug_type_word(const instruction& ins) {
  int32_t items = ins.operand_count;
  switch (ins.mnemonic) {
    case I_DB: return items << 8 | DEBUG_TYPE_BYTE;
    case I_DW: return items << 8 | DEBUG_TYPE_WORD;
    case I_DD:
      return items << 8 | (ins.has_float_item ? DEBUG_TYPE_FLOAT : DEBUG_TYPE_DWORD);
    case I_DQ:
      return items << 8 | (ps.bits == 64 && !ins.has_float_item ? DEBUG_TYPE_QWORD_INT
                                                                : DEBUG_TYPE_QWORD);
    case I_DT: return items << 8 | DEBUG_TYPE_TBYTE;
    case I_RESB:
      return static_cast<int32_t>(static_cast<uint32_t>(ins.operands[0].offset) << 8) |
             DEBUG_TYPE_BYTE;
    default: return DEBUG_TYPE_CODE;
  }
}

static void flush_segment_offset() {
  if (ps.cached_changed) {
    size_t i = static_cast<uint32_t>(ps.cached_segment);
    if (i >= ps.offsets.size()) ps.offsets.resize(i + 1, 0);
    ps.offsets[i] = ps.cached_offset;
  }
  ps.cached_changed = false;
}

// The offset reached in segment (a segment number, not NO_SEG).
static int32_t segment_offset(int32_t segment) {
  if (segment != ps.cached_segment) {
    flush_segment_offset();
    ps.cached_segment = segment;
    size_t i = static_cast<uint32_t>(segment);
    ps.cached_offset = i < ps.offsets.size() ? ps.offsets[i] : 0;
  }
  return ps.cached_offset;
}

static void set_segment_offset(int32_t segment, int32_t offset) {
  if (segment != ps.cached_segment) {
    flush_segment_offset();
    ps.cached_segment = segment;
  }
  ps.cached_offset = offset;
  ps.cached_changed = true;
}

// Offsets are unsigned 32-bit: a segment that grows past 4 GB is refused
// rather than wrapped onto its own start.  Absolute space is left to wrap,
// as frames laid out at negative offsets count up to 0.
static int32_t advance_offset(int32_t offset, int32_t size) {
  uint64_t end = uint64_t{static_cast<uint32_t>(offset)} + static_cast<uint32_t>(size);
  if (end > UINT32_MAX && !in_absolute) {
    ps.report(SEV_ERROR, "segment offset exceeds 4 GB");
    return offset;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(end));
}

static void handle_line(char* line, instruction& ins, int32_t& offset) {
  frontend_mode.long_mode = ps.bits == 64;
  // Only the line's own operands take 64-bit values; the preprocessor and
  // the directives between lines keep computing in 32 bits, which the
  // evaluator holds between lines, so only a 64-bit line switches it.
  const bool wide = ps.bits == 64;
  if (wide) eval_set_value_bits(64);
  parse_source_line(ps.parser_pass, line, &ins, ps.report, expr_evaluate,
                    ps.definer);
  if (wide) eval_set_value_bits(32);
  if (settings.optimize_level <= 0) track_forward_refs(ins);

  if (ins.mnemonic == I_EQU) {
    handle_equ(ins);
    if (ps.relax_observing) relax_record_equ(&ins);
    instruction_free(&ins);
    return;
  }

  int32_t start = offset;
  if (ps.parser_pass == 1) {
    int32_t size = instruction_size(ps.segment, offset, ps.bits, ps.cpu_level,
                                    &ins, ps.report);
    if (settings.debug_info_wanted)
      ps.ofmt->current_debug->dbg_type(debug_type_word(ins));
    if (ps.relax_observing)
      relax_record_line(&ins, line, in_absolute ? NO_SEG : ps.segment, offset,
                        size, ps.bits, ps.cpu_level);
    if (size != -1) offset = advance_offset(offset, size);
  } else {
    listing_line_offset(offset);
    int32_t n = assemble(ps.segment, offset, ps.bits, ps.cpu_level, &ins,
                         ps.ofmt, ps.report, ps.encoder_listing);
    offset = advance_offset(offset, n);
  }
  if (offset != start) {
    if (in_absolute)
      absolute_offset = offset;
    else if (ps.segment >= 0)
      set_segment_offset(ps.segment, offset);
  }
  instruction_free(&ins);
}

// ---------------------------------------------------------------------------
// The loop

static void run_pass(const char* input_name) {
  ps.parser_pass = ps.pass_counter >= ps.pass_limit ? 2 : 1;
  ps.format_pass = ps.pass_counter == 1 ? 1 : 2;
  ps.definer = ps.pass_counter == 1 ? symbol_define : symbol_update;
  ps.relax_observing = settings.optimize_level > 0 && !reference_loop &&
                       !ps.relax_given_up && pass_stage == 0 &&
                       ps.parser_pass == 1 && ps.pass_counter <= 2;
  if (ps.relax_observing) {
    bool record = ps.pass_counter == 2;
    relax_pass_begin(record);
    if (record) ps.definer = relax_define_label;
  }
  ps.bits = settings.initial_bits;
  ps.cpu_level = settings.initial_cpu_level << TF_LEVEL_SHIFT;
  listing_user_off = 0;
  frontend_mode_reset();

  in_absolute = 0;
  offsets_changed = 0;
  ps.segment = ps.ofmt->fmt_section(nullptr, ps.format_pass, &ps.bits);

  if (ps.pass_counter > 1) {
    saa_rewind(ps.forward_refs);
    ps.next_ref = static_cast<forward_ref*>(saa_next(ps.forward_refs));
    ps.offsets.assign(ps.offsets.size(), 0);
  }
  ps.cached_segment = NO_SEG;
  ps.cached_changed = false;

  ps.source->reset(input_name, ps.parser_pass, ps.report, expr_evaluate,
                   ps.listing);
  ps.line_number = 0;
  if (ps.pass_counter == 1) assembly_location.known = 1;

  instruction ins{};
  while (true) {
    int32_t offset = in_absolute ? absolute_offset
                     : ps.segment >= 0 ? segment_offset(ps.segment)
                                       : 0;
    assembly_location.segment = ps.segment;
    assembly_location.offset = offset;
    char* line = ps.source->next_line();
    if (!line) break;
    ++ps.line_number;
    if (ps.relax_observing) relax_line_fetched(&ins);

    // Both the directive test and the scanner start by skipping the
    // indentation: skip it once.
    char* text = line;
    while (*text == ' ' || *text == '\t') ++text;
    char* value;
    char* keyword;
    int code = *text == '[' ? directive_keyword(text, &value, &keyword) : DIRECTIVE_NONE;
    if (code != DIRECTIVE_NONE) {
      handle_directive(code, keyword, value);
      if (ps.relax_observing) relax_record_directive();
    } else if (plain_default_directive(text)) {
      directive_default(text + 7);
      if (ps.relax_observing) relax_record_directive();
    } else
      handle_line(text, ins, offset);
  }
}

// After the recorded pass the relaxation decides where the labels go; the
// passes over the source then only confirm it.
static void settle_by_relaxation() {
  ps.relax_observing = false;
  bool recorded = ps.pass_counter == 2;
  int result = relax_pass_end(ps.pass_limit - ps.pass_counter, offsets_changed);
  if (!recorded) return;
  if (result == RELAX_FAILED) {
    ps.relax_given_up = true;
  } else {
    // Labels stand where they stay: the pass counts as one that moved
    // none, unless EQU values computed from them must follow first.
    offsets_changed = result == RELAX_SETTLE_EQU;
  }
}

void run_assembly_passes(const char* input_name, const pass_inputs& in) {
  // A run reads its files as they are now, not as an earlier run left them.
  source_texts_release();
  ps = pass_state{};
  ps.ofmt = in.ofmt;
  ps.source = in.source;
  ps.report = in.report ? in.report : diag_report();
  ps.listing = listing_generator();
  ps.forward_refs = saa_create(sizeof(forward_ref));
  parser_set_context(ps.ofmt, &assembly_location, true);
  eval_set_context(ps.ofmt, symbol_value, &assembly_location);
  eval_set_value_bits(32);

  bool want_listing = in.list_name && *in.list_name;
  ps.encoder_listing = want_listing ? ps.listing : nullptr;
  int level = settings.optimize_level;
  ps.pass_limit = (level > 0 ? level : 0) + 2;
  pass_stage = level <= 0 ? 1 : 0;
  ps.pass_counter = 1;
  int passes_run = 0;
  bool produced = false;

  while (ps.pass_counter <= ps.pass_limit && pass_stage <= 2 && !produced) {
    bool final_pass = ps.pass_counter >= ps.pass_limit;
    // The listing follows the pass that produces the code, whatever stage
    // the loop reached by then.
    if (final_pass && want_listing)
      ps.listing->listing_open(in.list_name, ps.report);
    // A limit reached while labels were still being moved ends in a pass
    // that announces the symbols and reports what optimisation passes keep
    // quiet: produced at stage 0 the object would lack every symbol.
    if (final_pass && pass_stage == 0) pass_stage = 1;

    run_pass(input_name);
    if (ps.relax_observing) settle_by_relaxation();

    if (ps.parser_pass == 2) {
      // A line given up after an error produced nothing and so moved the
      // labels after it: that is no phase error of its own.
      if (offsets_changed && !settings.errors_seen)
        ps.report(SEV_ERROR, "phase error detected at end of assembly.");
      produced = true;
    } else {
      ps.source->cleanup(1);
      if (settings.errors_seen) {
        relax_reset();
        std::vector<int32_t>().swap(ps.offsets);
        saa_destroy(ps.forward_refs);
        ps.forward_refs = nullptr;
        return;
      }
    }

    ++passes_run;
    if (pass_stage == 1) ps.common_declared = true;
    if (ps.pass_counter > 1 && !offsets_changed) {
      if (++pass_stage == 2) ps.pass_counter = ps.pass_limit - 1;
    } else if (level <= 0) {
      ++pass_stage;
    }
    ++ps.pass_counter;
  }

  relax_reset();
  ps.source->cleanup(0);
  ps.listing->listing_close();
  if (level > 0 && settings.optimize_verbose)
    std::printf("info:: assembly required 1+%d+1 passes\n", passes_run - 2);

  std::vector<int32_t>().swap(ps.offsets);
  saa_destroy(ps.forward_refs);
  ps.forward_refs = nullptr;
}
