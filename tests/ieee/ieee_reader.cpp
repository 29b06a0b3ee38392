// The record sequence read here: MB, CO0 (translator), AD, DT, C0105
// (source files), CO101 ENDHEAD, CS; ST with SA and ASS (or ASL for an
// absolute section), ASG, CS; NI with ASI and ATI, NX, CS; CO100 ENDSYM,
// TY, NN with ASN and ATN; per section SB, LD/LR lines and CS; ME.  A
// checksum line holds (the sum of the characters of code 20h and above of
// every line since the previous checksum line, plus 'C' + 'S') & 7Fh.

#include "tests/ieee/ieee_reader.h"

#include <fstream>
#include <iterator>
#include <set>

// Reads an IEEE-695 text object into an ieee_object and collects rule breaks as strings in errors
// instead of stopping at the first bad record. ieee_read splits the text into lines, then feeds
// them in order to one ieee_read_state, whose state number picks the handler for each line. A
// well-formed checksum line moves the state on from header to sections to symbols, and later
// closes each SB block. The handlers parse fields through a field_scanner and share the running
// sum, the pending-declaration flags and the open block. Checks that need the whole file run after
// the last line.
inline constexpr uint32_t IEEE_READ_LINE_BYTES = 32;
// Counted from the start of the section; one LD line may not span two of these blocks.
inline constexpr uint32_t IEEE_READ_BLOCK = 1024;

// A cursor over one string, held by reference, so the string must outlive it. literal leaves pos
// alone on a mismatch, but hex, hex32 and name can fail after moving it, so a caller that goes on
// to try another record form resets pos to 0.
struct field_scanner {
  const std::string& s;
  size_t pos = 0;

  bool literal(const char* text) {
    size_t n = std::char_traits<char>::length(text);
    // compare clips the range at the end of s, so a remainder shorter than text is a mismatch, not
    // an overrun.
    if (s.compare(pos, n, text) != 0) return false;
    pos += n;
    return true;
  }
  static bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
  static uint32_t digit(char c) {
    // Valid only for characters that passed is_hex: 'B' gives 66 - 65 + 10 = 11.
    return static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  // Upper-case hexadecimal as printf's %X writes it: no leading zeros.
  bool hex(uint64_t& value) {
    // Sixteen digits fill a uint64_t exactly. A seventeenth stays unread at pos and makes the
    // caller's check of the next character fail.
    size_t start = pos;
    value = 0;
    while (pos < s.size() && is_hex(s[pos]) && pos - start < 16) value = value * 16 + digit(s[pos++]);
    if (pos == start) return false;
    // "0" alone passes, "01" does not.
    return !(s[start] == '0' && pos - start > 1);
  }
  bool hex32(uint32_t& value) {
    uint64_t v;
    // On failure value keeps what it held before.
    if (!hex(v) || v > 0xFFFFFFFFu) return false;
    value = static_cast<uint32_t>(v);
    return true;
  }
  // Exactly two digits, leading zero allowed, unlike hex. Name lengths, checksums and LD bytes
  // have this form.
  bool hex2(uint32_t& value) {
    if (pos + 2 > s.size() || !is_hex(s[pos]) || !is_hex(s[pos + 1])) return false;
    value = digit(s[pos]) * 16 + digit(s[pos + 1]);
    pos += 2;
    return true;
  }
  bool name(std::string& out) {
    uint32_t length;
    // The count, not a delimiter, ends the name, so it may itself hold commas or periods:
    // "05.text" gives ".text". Two digits limit it to 255 characters.
    if (!hex2(length) || pos + length > s.size()) return false;
    out = s.substr(pos, length);
    pos += length;
    return true;
  }
  // The record's closing "." is its last character.
  bool end() const { return pos + 1 == s.size() && s[pos] == '.'; }
};

struct ieee_read_state {
  explicit ieee_read_state(ieee_object& object) : o(object) {}

  ieee_object& o;
  // The place in the file: 0 MB due, 1 translator, 2 AD, 3 DT, 4 source files, 5 checksum after
  // ENDHEAD, 6 sections, 7 ASG read, 8 public symbols and externals, 9 ENDSYM due, 10 types,
  // locals and section data, 99 after ME.
  int state = 0;
  size_t line_no = 0;
  // May wrap without harm, since only its low seven bits are used.
  uint32_t sum = 0;
  bool st_pending = false;  // an ST line awaits its SA/ASS or ASL
  char st_type = 0;
  // For the pending ST: 0 while SA is due, 1 while ASS is due. Type 'A' sections use neither.
  int st_step = 0;
  int symbol_step = 0;  // 1 after NI (ASI due), 2 after ASI (ATI allowed)
  bool in_locals = false;
  int debug_rank = 0;  // after ENDSYM: 0 TY, 1 NN, 2 SB
  // Points into o.sections. That is sound because sections are added only in state 6 and blocks
  // open only in state 10; adding sections later would leave it dangling.
  ieee_read_section* block = nullptr;  // the section whose SB block is open
  // Offset in the open block where the next LD or LR puts its bytes.
  uint32_t block_position = 0;
  bool short_line_open = false;  // an LD line shorter than 32 ended off a boundary
  std::set<uint32_t> blocks_seen;
  std::vector<std::pair<size_t, uint32_t>> type_refs;  // (line, TY number)

  void error(const std::string& what) {
    o.errors.push_back("line " + std::to_string(line_no) + ": " + what + " (`" +
                       (line_no <= o.lines.size() ? o.lines[line_no - 1] : "") + "')");
  }
  ieee_read_section* section_at(uint32_t index) {
    for (ieee_read_section& s : o.sections)
      if (s.index == index) return &s;
    return nullptr;
  }
  bool expression(const std::string& text, bool allow_pc);
  void record(const std::string& line);
  void record_header(const std::string& line, field_scanner& f);
  void record_section(const std::string& line, field_scanner& f);
  void record_symbol(const std::string& line, field_scanner& f);
  void record_data(const std::string& line, field_scanner& f);
  void close_block();
};

// Reverse Polish: sections R/L n, externals X/Y n, P (the location),
// numbers, and the operators + - /.
bool ieee_read_state::expression(const std::string& text, bool allow_pc) {
  // Only the operand count is tracked, no value is computed: "R1,10,+" runs through depths 1, 2,
  // 1.
  int depth = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string token = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                       : comma - start);
    field_scanner f{token};
    uint32_t n;
    if (token == "+" || token == "-" || token == "/") {
      if (depth < 2) return false;
      --depth;
    } else if (token == "P") {
      if (!allow_pc) return false;
      ++depth;
    } else if ((token[0] == 'R' || token[0] == 'L') && token.size() > 1) {
      f.pos = 1;
      // The section must have been declared by an earlier ST.
      if (!f.hex32(n) || f.pos != token.size() || !section_at(n)) return false;
      ++depth;
    } else if ((token[0] == 'X' || token[0] == 'Y') && token.size() > 1) {
      f.pos = 1;
      // Externals count from 1 in NX order, and only those read so far are known.
      if (!f.hex32(n) || f.pos != token.size() || n == 0 || n > o.externals.size())
        return false;
      ++depth;
    } else {
      uint64_t v;
      // Empty text, a doubled comma or a trailing one yields an empty token, which is refused
      // here.
      if (token.empty() || !f.hex(v) || f.pos != token.size()) return false;
      ++depth;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Operands left over also fail: "R1,10" ends at depth 2.
  return depth == 1;
}

void ieee_read_state::record(const std::string& line) {
  field_scanner f{line};
  if (line.empty() || line.back() != '.') {
    error("record does not end in '.'");
    return;
  }
  if (state == 99) {
    error("record after ME");
    return;
  }
  // Handled before the summing loop below, so a checksum line never enters the sum.
  if (f.literal("CS")) {
    uint32_t value;
    if (!f.hex2(value) || !f.end()) {
      error("malformed checksum");
      return;
    }
    // With no characters summed this is (0 + 67 + 83) & 127 = 22, written "CS16.".
    uint32_t expected = (sum + 'C' + 'S') & 0x7F;
    if (value != expected)
      error("checksum " + std::to_string(value) + ", expected " + std::to_string(expected));
    // Reset after a mismatch too, so one wrong checksum does not spoil the next.
    sum = 0;
    ++o.checksums;
    // Tested first because state stays 10 through all the blocks; only the open block shows that a
    // checksum is due.
    if (block) {
      close_block();
    } else if (state == 5) {
      state = 6;
    } else if (state == 6 || state == 7) {
      // States 6 and 7 both lead on, so the section part is accepted without an ASG.
      if (st_pending) error("section declaration incomplete");
      state = 8;
    } else if (state == 8) {
      if (symbol_step == 1) error("NI without ASI");
      state = 9;
    } else {
      error("checksum out of place");
    }
    return;
  }
  // unsigned char keeps characters from 80h up positive, so they pass the test and are counted.
  // Lines that the handlers then reject are counted as well.
  for (unsigned char c : line)
    if (c >= 0x20) sum += c;

  if (state <= 5) {
    record_header(line, f);
  } else if (state <= 7) {
    record_section(line, f);
  } else if (state <= 10) {
    record_symbol(line, f);
  } else {
    error("unexpected record");
  }
}

// Each step advances state only on a match. After a mismatch the next line is held against the
// same expected record, so one missing header line produces a run of errors.
void ieee_read_state::record_header(const std::string& line, field_scanner& f) {
  std::string name;
  if (state == 0) {
    if (f.literal("MBFVEKT,") && f.name(o.module) && f.end()) state = 1;
    else error("expected the MB record");
  } else if (state == 1) {
    if (f.literal("CO0,") && f.name(o.translator) && f.end()) state = 2;
    else error("expected the translator comment");
  } else if (state == 2) {
    if (line == "AD8,4,L.") state = 3;
    else error("expected AD8,4,L");
  } else if (state == 3) {
    // "DT", 14 digits and the period make 17 characters; record has already checked the period.
    bool digits = line.size() == 17 && line.compare(0, 2, "DT") == 0;
    for (size_t i = 2; digits && i < 16; ++i) digits = line[i] >= '0' && line[i] <= '9';
    if (digits) {
      o.date = line.substr(2, 14);
      state = 4;
    } else {
      error("expected the DT record");
    }
  } else if (state == 4) {
    // The match is exact: this prefix has a digit zero after the C, while ENDHEAD below has the
    // letter O.
    if (f.literal("C0105,") && f.name(name) && f.end()) {
      o.source_files.push_back(name);
    } else if (line == "CO101,07ENDHEAD.") {
      state = 5;
    } else {
      error("expected a source file or ENDHEAD");
    }
  } else {
    error("expected the checksum after ENDHEAD");
  }
}

void ieee_read_state::record_section(const std::string& line, field_scanner& f) {
  uint32_t index, value;
  uint64_t big;
  if (state == 7) {
    error("record after ASG before the checksum");
    return;
  }
  if (f.literal("ST")) {
    if (st_pending) error("section declaration incomplete");
    ieee_read_section s;
    // The length test guards the read of the type letter. "ST1,C,05.text." gives index 1, type C
    // and name ".text".
    if (!f.hex32(s.index) || !f.literal(",") || f.pos >= line.size()) {
      error("malformed ST");
      return;
    }
    s.type = line[f.pos++];
    if (std::string("ASMC").find(s.type) == std::string::npos || !f.literal(",") ||
        !f.name(s.name) || !f.end()) {
      error("malformed ST");
      return;
    }
    if (section_at(s.index)) error("section index used twice");
    if (!o.sections.empty() && s.index <= o.sections.back().index)
      error("section indices not ascending");
    o.sections.push_back(s);
    st_pending = true;
    st_type = s.type;
    st_step = 0;
    return;
  }
  ieee_read_section* s = nullptr;
  // Sets index and s as side effects and may move f.pos even when it returns false, which is why
  // pos is rewound before the next prefix is tried.
  auto index_of = [&](const char* prefix) {
    if (!f.literal(prefix) || !f.hex32(index)) return false;
    s = section_at(index);
    return s != nullptr;
  };
  if (line.compare(0, 4, "ASG,") == 0) {
    if (st_pending) error("section declaration incomplete");
    // Drops "ASG," and the final period, five characters in all: "ASG,R1,0,+." leaves "R1,0,+".
    std::string expr = line.substr(4, line.size() - 5);
    if (expr.empty() || expr[0] != 'R' || !expression(expr, false)) error("malformed ASG");
    o.entry = expr;
    state = 7;
    return;
  }
  if (st_pending && st_type != 'A' && st_step == 0 && index_of("SA")) {
    // Only the newest section can be completed; an index that names an earlier one is an error
    // although it is declared.
    if (!f.literal(",") || !f.hex32(value) || !f.end() || s != &o.sections.back()) {
      error("malformed SA");
      return;
    }
    s->has_align = true;
    s->align = value;
    st_step = 1;
    return;
  }
  f.pos = 0;
  if (st_pending && st_type != 'A' && st_step == 1 && index_of("ASS")) {
    if (!f.literal(",") || !f.hex32(value) || !f.end() || s != &o.sections.back()) {
      error("malformed ASS");
      return;
    }
    s->has_size = true;
    s->size = value;
    st_pending = false;
    return;
  }
  f.pos = 0;
  // An absolute section gets an address of up to 64 bits and no size, so the later size checks
  // pass over it.
  if (st_pending && st_type == 'A' && index_of("ASL")) {
    if (!f.literal(",") || !f.hex(big) || !f.end() || s != &o.sections.back()) {
      error("malformed ASL");
      return;
    }
    s->has_address = true;
    s->address = big;
    st_pending = false;
    return;
  }
  error("unexpected record among the sections");
}

// Handles publics (state 8) and locals (state 10) with the same steps, differing in the record
// names and the target list.
void ieee_read_state::record_symbol(const std::string& line, field_scanner& f) {
  uint32_t number;
  std::string name;
  if (state == 9) {
    if (line == "CO100,06ENDSYM.") state = 10;
    else error("expected ENDSYM after the symbols' checksum");
    return;
  }
  bool local = state == 10;
  // Once the first SB is read, lines go straight to record_data, so no TY or NN can follow a data
  // block.
  if (local && debug_rank == 2) {
    record_data(line, f);
    return;
  }
  std::vector<ieee_read_symbol>& list = local ? o.locals : o.publics;
  const char* n_record = local ? "NN" : "NI";
  const char* s_record = local ? "ASN" : "ASI";
  const char* t_record = local ? "ATN" : "ATI";

  if (local && line.compare(0, 2, "TY") == 0) {
    uint32_t element, count;
    f.pos = 2;
    // Numbers must run from 1 without gaps, which lets ieee_read test a type reference against the
    // count alone.
    if (debug_rank > 0 || !f.hex32(number) || !f.literal(",20,") || !f.hex32(element) ||
        !f.literal(",") || !f.hex32(count) || !f.end() || number != o.types.size() + 1) {
      error("malformed or misplaced TY");
      return;
    }
    o.types.push_back({number, element, count});
    return;
  }
  if (line.compare(0, 2, "SB") == 0 && local) {
    if (symbol_step == 1) error("NN without ASN");
    symbol_step = 0;
    debug_rank = 2;
    record_data(line, f);
    return;
  }
  // Reached when the file has no SB; after one, record_data handles ME.
  if (line == "ME." && local) {
    state = 99;
    return;
  }
  if (f.literal(n_record)) {
    if (symbol_step == 1) error("name without its value");
    if (!local && !o.externals.empty()) error("NI after NX");
    if (!f.hex32(number) || !f.literal(",") || !f.name(name) || !f.end() ||
        number != list.size() + 1) {
      error(std::string("malformed or misnumbered ") + n_record);
      return;
    }
    if (local) debug_rank = 1;
    list.push_back({number, name, "", ""});
    symbol_step = 1;
    return;
  }
  f.pos = 0;
  if (f.literal(s_record)) {
    if (symbol_step != 1 || !f.hex32(number) || number != list.back().number || !f.literal(",")) {
      error(std::string("misplaced ") + s_record);
      return;
    }
    std::string expr = line.substr(f.pos, line.size() - 1 - f.pos);
    // The value must end in an addition, such as "R1,10,+"; a bare "R1" is refused. A local must
    // also begin with an R section reference.
    if (!expression(expr, false) || expr.size() < 2 || expr.compare(expr.size() - 2, 2, ",+") != 0 ||
        (local && expr[0] != 'R'))
      error(std::string("malformed ") + s_record);
    // Stored and stepped on even when malformed, so a following type record is not reported as
    // misplaced too.
    list.back().value = expr;
    symbol_step = 2;
    return;
  }
  f.pos = 0;
  if (f.literal(t_record)) {
    if (symbol_step != 2 || !f.hex32(number) || number != list.back().number || !f.literal(",")) {
      error(std::string("misplaced ") + t_record);
      return;
    }
    std::string type = line.substr(f.pos, line.size() - 1 - f.pos);
    field_scanner t{type};
    uint32_t value = 0;
    // Two forms: T with the number of a TY record, or a plain number up to FF.
    bool array = t.literal("T");
    if (!t.hex32(value) || t.pos != type.size() || (array && value == 0) || (!array && value > 0xFF)) {
      error(std::string("malformed ") + t_record);
      return;
    }
    // TY records come after the publics, so the number can be checked only once the whole file is
    // read.
    if (array) type_refs.push_back({line_no, value});
    list.back().type = type;
    symbol_step = 0;
    return;
  }
  f.pos = 0;
  if (!local && f.literal("NX")) {
    if (symbol_step == 1) error("NI without ASI");
    symbol_step = 0;
    // The number equals the name's position in o.externals plus one, which is the n that X and Y
    // operands use.
    if (!f.hex32(number) || !f.literal(",") || !f.name(name) || !f.end() ||
        number != o.externals.size() + 1) {
      error("malformed or misnumbered NX");
      return;
    }
    o.externals.push_back(name);
    return;
  }
  error("unexpected record among the symbols");
}

void ieee_read_state::record_data(const std::string& line, field_scanner& f) {
  uint32_t value;
  if (f.literal("SB")) {
    if (block) error("SB inside a data block");
    if (!f.hex32(value) || !f.end()) {
      error("malformed SB");
      return;
    }
    // With an undeclared section block stays null, so the data lines and the closing checksum that
    // follow are reported as well.
    block = section_at(value);
    if (!block) {
      error("SB of an undeclared section");
      return;
    }
    if (!blocks_seen.insert(value).second) error("second SB block of one section");
    block->has_data = true;
    block_position = 0;
    short_line_open = false;
    return;
  }
  if (line == "ME.") {
    if (block) error("ME inside a data block");
    state = 99;
    return;
  }
  if (!block) {
    error("data outside an SB block");
    return;
  }
  block->data_lines.push_back(line);
  if (f.literal("LD")) {
    // Takes off "LD" and the period. A full line has 67 characters: 64 digits, 32 bytes.
    size_t digits = line.size() - 3;
    if (short_line_open) error("LD line after a short LD line inside a run");
    if (digits == 0 || digits % 2 || digits / 2 > IEEE_READ_LINE_BYTES) {
      error("LD line of a wrong length");
      return;
    }
    uint32_t n = static_cast<uint32_t>(digits / 2);
    for (uint32_t i = 0; i < n; ++i) {
      if (!f.hex2(value)) {
        error("LD byte not upper-case hexadecimal");
        return;
      }
      block->data.push_back(static_cast<uint8_t>(value));
    }
    // Compares the blocks of the first and last byte. At position 1008, 16 bytes end at 1023 and
    // fit; 32 bytes end at 1039 and cross.
    if (block_position / IEEE_READ_BLOCK != (block_position + n - 1) / IEEE_READ_BLOCK)
      error("LD line crosses a 1024-byte boundary");
    block_position += n;
    // A short line is fine when it stops on the boundary: 24 bytes at 1000 reach 1024. Otherwise
    // only an LR, or the end of the block, may follow.
    short_line_open = n < IEEE_READ_LINE_BYTES && block_position % IEEE_READ_BLOCK != 0;
    return;
  }
  f.pos = 0;
  if (f.literal("LR(") && line.size() > 6 && line.compare(line.size() - 2, 2, ").") == 0) {
    std::string inner = line.substr(3, line.size() - 5);
    // The expression has commas of its own, so the last one marks the width: "LR(R1,10,+,4)."
    // splits into "R1,10,+" and 4.
    size_t comma = inner.rfind(',');
    field_scanner w{inner};
    uint32_t width = 0;
    if (comma == std::string::npos || (w.pos = comma + 1, !w.hex32(width)) ||
        w.pos != inner.size() || (width != 1 && width != 2 && width != 4)) {
      error("malformed LR width");
      return;
    }
    std::string expr = inner.substr(0, comma);
    // The one place where P is allowed. A bad expression is still recorded, so later positions
    // stay right.
    if (!expression(expr, true)) error("malformed LR expression");
    block->fixups.push_back({block_position, expr, width});
    // Zero bytes hold the field's place, so offsets in data still match block_position.
    block->data.insert(block->data.end(), width, 0);
    block_position += width;
    short_line_open = false;
    return;
  }
  error("unexpected record in a data block");
}

// Needs an open block; record calls it on a checksum line only when there is one.
void ieee_read_state::close_block() {
  if (block->has_size && block_position != block->size)
    error("data block holds " + std::to_string(block_position) + " bytes, the section " +
          std::to_string(block->size));
  if (block_position == 0) error("empty data block");
  block = nullptr;
  short_line_open = false;
}

// Works in two passes: a line without CR LF ends the reading before any record is checked, while a
// stray CR is noted and the line kept. Empty input has no lines and is reported as not ending with
// ME.
ieee_object ieee_read(const std::string& file) {
  ieee_object o;
  ieee_read_state r(o);
  size_t start = 0;
  while (start < file.size()) {
    size_t cr = file.find("\r\n", start);
    size_t lf = file.find('\n', start);
    // In a proper ending the first LF sits at cr + 1; an earlier one is a bare LF.
    if (cr == std::string::npos || lf < cr + 1) {
      o.errors.push_back("line " + std::to_string(o.lines.size() + 1) +
                         " does not end in CR LF");
      return o;
    }
    std::string line = file.substr(start, cr - start);
    if (line.find('\r') != std::string::npos)
      o.errors.push_back("stray CR in line " + std::to_string(o.lines.size() + 1));
    o.lines.push_back(line);
    start = cr + 2;
  }
  for (const std::string& line : o.lines) {
    ++r.line_no;
    r.record(line);
  }
  if (r.state != 99) o.errors.push_back("the file does not end with ME");
  for (const ieee_read_section& s : o.sections)
    if (s.has_size && s.size > 0 && !s.has_data)
      o.errors.push_back("section " + std::to_string(s.index) + " has no data block");
  for (auto& [line, number] : r.type_refs)
    if (number == 0 || number > o.types.size())
      o.errors.push_back("line " + std::to_string(line) + ": array type " +
                         std::to_string(number) + " is not defined");
  return o;
}

// Opens in binary mode, because text mode on some platforms turns CR LF into LF and the line check
// would then fail. A file that cannot be opened comes back as an object with one error.
ieee_object ieee_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ieee_object o;
    o.errors.push_back("cannot open " + path);
    return o;
  }
  return ieee_read(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Names are not checked for duplicates; the first match wins. The pointer is into sections and
// lasts only as long as that vector is unchanged.
const ieee_read_section* ieee_object::section(const std::string& name) const {
  for (const ieee_read_section& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

const ieee_read_section* ieee_object::section_at(uint32_t index) const {
  for (const ieee_read_section& s : sections)
    if (s.index == index) return &s;
  return nullptr;
}
