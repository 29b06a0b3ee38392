// vekt_tablegen: compiles the template rows (encoder/templates/*.txt) into
// the constant tables of encoder/templates.h.
//
//   vekt_tablegen OUT_ROWS.cpp OUT_ORIGINS.cpp FILE.txt... [--long FILE.txt...]
//
// The files after --long hold the rows of 64-bit mode: a table of their own
// whose rows all need level X64 and only they may use the 64-bit notation
// (r64 rm64 rax rcx rdx imm64, codes 054-056, 324 and 325).
// A row is one line of whitespace-separated fields:
//
//   mnemonic  operands  program  level [flags...]
//
// operands: comma-separated slot notations ("void" for none); program: octal
// byte codes with their argument bytes in hex ("8Ch"), "-" when empty;
// level: 8086 186 286 386 486 PENT P6 KATMAI WILLAMETTE PRESCOTT X64 IA64;
// flags: SM SM2 S8 S16 S32 S64 AR0 AR1 AR2, NOLONG and the class words.  '#' starts a
// comment.  Every fault is reported as "file:line: message" and makes the
// run fail without writing anything.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/mnemonics.h"
#include "encoder/templates.h"

// Turns text rows of instruction templates into two generated C++ sources, one with the rows and
// their byte programs, one with the place each row came from. main checks the mnemonic lists, has
// read_file split each input into tokens and parse_row validate them, then checks that each
// mnemonic's rows stand together. Ordinary and long-mode rows are gathered in separate vectors and
// become separate tables that share one pool of programs. Faults are counted in error_count, and
// main goes on to write_tables with a count of zero, so one run can report many faults and still
// leave the outputs untouched.
struct row {
  std::string where;   // "path:line" for messages
  std::string origin;  // "file:line" for the origins table
  int mnemonic = 0;
  int operand_count = 0;
  operand_type operands[3] = {0, 0, 0};
  std::vector<uint8_t> code;
  template_flags flags = 0;
  bool long_mode = false;  // from a file after --long
};

// Raised by fault and read by main, which decides on this count and ignores the results of the
// checking functions. A new check must therefore report through fault; returning false alone would
// not stop the tables from being written.
static int error_count = 0;

static void fault(const std::string& where, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
  ++error_count;
}

struct name_value {
  const char* name;
  uint32_t value;
};

static const name_value slot_names[] = {
    {"r8", OT_R8},          {"r16", OT_R16},          {"r32", OT_R32},
    {"al", OT_REG_AL},      {"ax", OT_REG_AX},        {"eax", OT_REG_EAX},
    {"cl", OT_REG_CL},      {"cx", OT_REG_CX},        {"ecx", OT_REG_ECX},
    {"dl", OT_REG_DL},      {"dx", OT_REG_DX},        {"edx", OT_REG_EDX},
    {"mm", OT_MMXREG},      {"xmm", OT_XMMREG},       {"sreg", OT_REG_SREG},
    {"cs", OT_REG_CS},      {"sreg86", OT_REG_DESS},  {"sreg386", OT_REG_FSGS},
    {"sreg67", OT_REG_SEG67}, {"cr", OT_REG_CREG},    {"dr", OT_REG_DREG},
    {"tr", OT_REG_TREG},    {"st", OT_FPUREG},        {"st0", OT_FPU0},
    {"m", OT_MEMORY},       {"m16", OT_MEMORY | OT_SIZE16},
    {"m32", OT_MEMORY | OT_SIZE32}, {"m64", OT_MEMORY | OT_SIZE64},
    {"m80", OT_MEMORY | OT_SIZE80}, {"rm8", OT_RM8},  {"rm16", OT_RM16},
    {"rm32", OT_RM32},      {"moffs", OT_MEM_OFFS},   {"imm", OT_IMM},
    {"imm8", OT_IMM | OT_SIZE8}, {"imm16", OT_IMM | OT_SIZE16},
    {"imm32", OT_IMM | OT_SIZE32}, {"simm8", OT_SBYTE_IMM}, {"one", OT_UNITY},
    {"r64", OT_R64},        {"rax", OT_REG_RAX},      {"rcx", OT_REG_RCX},
    {"rdx", OT_REG_RDX},    {"rm64", OT_RM64},        {"imm64", OT_IMM | OT_SIZE64},
};

// Slots that exist in 64-bit mode only.
static bool long_slot(operand_type slot) {
  // The modifier bits are masked off because the immediate is compared as a whole word: imm64 with
  // a colon or near mark must still be recognised as a 64-bit slot.
  const operand_type base = slot & ~(OT_NEAR | OT_FAR | OT_SHORT | OT_TO | OT_COLON);
  return (base & OT_GPR64) || base == (OT_IMM | OT_SIZE64);
}

static const name_value modifier_names[] = {
    {"near", OT_NEAR}, {"far", OT_FAR}, {"short", OT_SHORT}, {"to", OT_TO},
};

static const name_value level_names[] = {
    {"8086", TF_8086},     {"186", TF_186},      {"286", TF_286},
    {"386", TF_386},       {"486", TF_486},      {"PENT", TF_PENT},
    {"P6", TF_P6},         {"KATMAI", TF_KATMAI}, {"WILLAMETTE", TF_WILLAMETTE},
    {"PRESCOTT", TF_PRESCOTT}, {"X64", TF_X64}, {"IA64", TF_IA64},
};

static const name_value flag_names[] = {
    {"SM", TF_SAME_SIZE}, {"SM2", TF_SAME_SIZE2}, {"S8", TF_SIZE8},
    {"S16", TF_SIZE16},   {"S32", TF_SIZE32},     {"S64", TF_SIZE64},
    {"AR0", TF_AR0},
    {"AR1", TF_AR1},      {"AR2", TF_AR2},        {"PRIV", TF_PRIV},
    {"SMM", TF_SMM},      {"PROT", TF_PROT},      {"UNDOC", TF_UNDOC},
    {"FPU", TF_FPU},      {"MMX", TF_MMX},        {"3DNOW", TF_3DNOW},
    {"SSE", TF_SSE},      {"SSE2", TF_SSE2},      {"SSE3", TF_SSE3},
    {"CYRIX", TF_CYRIX},  {"AMD", TF_AMD},       {"NOLONG", TF_NOLONG},
};

// N is deduced from the array, so a table can grow without a count to maintain. The comparison is
// exact and case-sensitive, and an unknown word gives nullptr.
template <size_t N>
static const name_value* find_name(const name_value (&table)[N], const std::string& word) {
  for (const name_value& entry : table)
    if (word == entry.name) return &entry;
  return nullptr;
}

// The 64-bit notations are names only in the rows of 64-bit mode.
static bool parse_slot(const std::string& text, bool long_mode, operand_type* out) {
  std::string base = text;
  operand_type extra = 0;
  // The text splits at the first colon. With `imm:near` the base is imm and near is looked up as a
  // modifier; a second colon would stay in the modifier and make that lookup fail.
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    base = text.substr(0, colon);
    std::string modifier = text.substr(colon + 1);
    // A bare trailing colon is a mark of its own: `imm16:` yields the bits of imm16 plus OT_COLON.
    if (modifier.empty()) {
      extra = OT_COLON;
    } else {
      const name_value* m = find_name(modifier_names, modifier);
      if (!m) return false;
      extra = m->value;
    }
  }
  const name_value* b = find_name(slot_names, base);
  if (!b || (!long_mode && long_slot(b->value))) return false;
  *out = b->value | extra;
  return true;
}

// Also decides where a program ends. Each level name holds an 8 or a letter (186, 8086, P6), so
// none can pass for a byte code; a new level name must keep to that.
static bool is_octal_token(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '7') return false;
  return true;
}

static bool is_hex_byte_token(const std::string& t) {
  // Exactly two digits and a lower-case h: 8Ch passes, Ch and 08Ch do not. The h also keeps these
  // tokens apart from octal codes, so 10h is a byte and 10 a code.
  return t.size() == 3 && std::isxdigit(static_cast<unsigned char>(t[0])) &&
         std::isxdigit(static_cast<unsigned char>(t[1])) && t[2] == 'h';
}

static std::string octal(unsigned v) {
  char buf[8];
  // The leading 0 makes the number an octal literal in the generated source: the argument byte 8Ch
  // comes out as 0214.
  std::snprintf(buf, sizeof buf, "0%o", v);
  return buf;
}

// Operands a code reads, as a bit mask (bit n = operand n).
static unsigned code_operands(uint8_t c) {
  // Within a group the distance from its first code is the operand number, so 0141 in the group at
  // 0140 gives 1 << 1, operand 1.
  auto low = [c](uint8_t base) { return 1u << (c - base); };
  if (c >= 04 && c <= 07) return 1;
  if (c >= 010 && c <= 012) return low(010);
  if (c >= 014 && c <= 016) return low(014);
  for (uint8_t base : {020, 024, 030, 034, 040, 044, 050, 054, 060, 064, 070})
    if (c >= base && c <= base + 2) return low(base);
  if (c == 037) return 1;
  // Two operands in one code: 0112 has middle digit 1 and low digit 2, which gives the mask 2 | 4
  // = 6. The low digit may be as high as 7, so bits beyond the three possible operands can be set;
  // parse_row then rejects the row.
  if (c >= 0100 && c <= 0127) return (1u << ((c >> 3) & 7)) | (1u << (c & 7));
  if (c >= 0200 && c <= 0227) return 1u << ((c >> 3) & 7);
  for (uint8_t base : {0130, 0133, 0140, 0143, 0300})
    if (c >= base && c <= base + 2) return low(base);
  if (c >= 0340 && c <= 0342) return 1;
  if (c == 0370 || c == 0371) return 1;
  // Mask 3 stands for operands 0 and 1 together.
  if (c == BC_MOV_IMM64) return 3;
  return 0;
}

static bool conditional_family(int mnemonic) {
  return mnemonic == I_CMOV || mnemonic == I_J || mnemonic == I_SET;
}

// Reads codes from pos on and leaves pos at the first token that is neither a code nor an argument
// byte, where parse_row expects the level. Faults that leave the position clear are reported and
// the scan goes on; a missing argument returns at once, since the following tokens could no longer
// be assigned to their codes.
static bool parse_program(const std::vector<std::string>& tokens, size_t& pos,
                          const std::string& where, int mnemonic,
                          std::vector<uint8_t>* code) {
  bool ok = true;
  // The dash stands for an empty program and is consumed here, so code stays empty and pos moves
  // to the level.
  if (pos < tokens.size() && tokens[pos] == "-") {
    ++pos;
    return true;
  }
  bool conditional = conditional_family(mnemonic);
  while (pos < tokens.size()) {
    const std::string& t = tokens[pos];
    // The loop below consumes the argument bytes that belong to a code, so a hex byte met here is
    // one too many.
    if (is_hex_byte_token(t)) {
      fault(where, "argument byte `" + t + "' follows no code that takes one");
      ok = false;
      ++pos;
      continue;
    }
    if (!is_octal_token(t)) break;  // the level and flags begin
    unsigned value = std::strtoul(t.c_str(), nullptr, 8);
    // The range test comes before the narrowing cast: 400 octal is 256 and would otherwise turn
    // into code 0.
    int args = value <= 0377 ? bc_argument_bytes(static_cast<uint8_t>(value)) : -1;
    // Zero is refused because it ends a program in the generated table; a zero in code position
    // would cut off what follows it.
    if (value == 0 || args < 0) {
      fault(where, "unknown byte code " + t);
      ok = false;
      ++pos;
      continue;
    }
    uint8_t c = static_cast<uint8_t>(value);
    // code still holds just what came before this token, so being empty means that this is the
    // first code.
    if ((c == BC_SHORT_JCC || c == BC_SHORT_JMP) && !code->empty()) {
      fault(where, "code " + t + " must be the first code of the program");
      ok = false;
    }
    if (c == BC_CONDITION && !conditional) {
      fault(where, "code 330 in a row of a mnemonic without a condition");
      ok = false;
    }
    code->push_back(c);
    ++pos;
    // In these groups the first argument is written as the plain token 01, not as a hex byte: `133
    // 01 83h` is stored as 0133, 1, 83h. Without the special case 01 would be refused as a missing
    // argument byte.
    bool opcode_pair = (c >= 0133 && c <= 0135) || (c >= 0143 && c <= 0145);
    for (int i = 0; i < args; ++i, ++pos) {
      if (opcode_pair && i == 0) {
        if (pos >= tokens.size() || tokens[pos] != "01") {
          fault(where, "code " + t + " must be followed by 01 and an opcode byte");
          return false;
        }
        code->push_back(1);
        // continue still runs the loop's ++i and ++pos, so the 01 token is consumed and the opcode
        // byte comes next.
        continue;
      }
      if (pos >= tokens.size() || !is_hex_byte_token(tokens[pos])) {
        fault(where, "missing argument byte after code " + t);
        return false;
      }
      code->push_back(static_cast<uint8_t>(std::strtoul(tokens[pos].c_str(), nullptr, 16)));
    }
  }
  return ok;
}

// Fills out from one line's tokens, of which there must be at least one. out->long_mode has to be
// set beforehand, as it decides which slot names and which levels are accepted. On false, out may
// be half filled and must be dropped.
static bool parse_row(const std::string& where, const std::vector<std::string>& tokens,
                      row* out) {
  out->where = where;
  const std::string& name = tokens[0];
  int mnemonic = -1;
  for (int i = 0; i < MNEMONIC_ALL_COUNT; ++i)
    if (name == mnemonic_name(i)) mnemonic = i;
  if (mnemonic < 0) {
    fault(where, "unknown mnemonic `" + name + "'");
    return false;
  }
  // These mnemonics may have no template rows. I_RESB is not among them, so rows for resb are
  // accepted, unlike those for its wider relatives.
  switch (mnemonic) {
    case I_DB: case I_DW: case I_DD: case I_DQ: case I_DT: case I_INCBIN:
    case I_RESW: case I_RESD: case I_RESQ: case I_REST:
      fault(where, "mnemonic `" + name + "' is not assembled from templates");
      return false;
    default:
      break;
  }
  out->mnemonic = mnemonic;
  if (tokens.size() < 2) {
    fault(where, "missing operands field");
    return false;
  }
  bool ok = true;
  if (tokens[1] != "void") {
    std::vector<std::string> slots;
    std::stringstream list(tokens[1]);
    std::string slot;
    while (std::getline(list, slot, ',')) slots.push_back(slot);
    // getline yields no field after a final comma, so `r8,` would pass as one operand. The empty
    // slot added here makes parse_slot reject it.
    if (tokens[1].back() == ',') slots.push_back("");
    // Must precede the loop below, which writes into the three entries of out->operands.
    if (slots.size() > 3) {
      fault(where, "more than three operands");
      return false;
    }
    out->operand_count = static_cast<int>(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
      if (!parse_slot(slots[i], out->long_mode, &out->operands[i])) {
        fault(where, "unknown operand notation `" + slots[i] + "'");
        ok = false;
      }
    }
  }
  size_t pos = 2;
  if (!parse_program(tokens, pos, where, mnemonic, &out->code)) ok = false;
  // The checks below step through code by argument counts and need a well-formed program, so a row
  // with a bad slot or code stops here. The faults found so far are already reported.
  if (!ok) return false;
  if (conditional_family(mnemonic) &&
      std::find(out->code.begin(), out->code.end(), BC_CONDITION) == out->code.end()) {
    fault(where, "row of a condition family without code 330");
    ok = false;
  }

  unsigned used = 0;
  for (size_t i = 0; i < out->code.size(); ++i) {
    uint8_t c = out->code[i];
    used |= code_operands(c);
    // Steps over the argument bytes, which could otherwise be read as codes that use operands.
    i += bc_argument_bytes(c);
  }
  // Shifting out the operands the row has leaves the ones it lacks. With two operands and a mask
  // of 6 (operands 1 and 2), 6 >> 2 is 1, and the message names operand 2.
  if (used >> out->operand_count) {
    int highest = 0;
    for (int n = 0; n < 8; ++n)
      if (used & (1u << n)) highest = n;
    fault(where, "program reads operand " + std::to_string(highest) + " but the row has " +
                     std::to_string(out->operand_count) + " operand(s)");
    ok = false;
  }

  if (pos >= tokens.size()) {
    fault(where, "missing processor level");
    return false;
  }
  const name_value* level = find_name(level_names, tokens[pos]);
  if (!level) {
    fault(where, "unknown processor level `" + tokens[pos] + "'");
    return false;
  }
  // The level comes first and sets the whole word; the flags after it are OR-ed in, in any order.
  out->flags = level->value;
  for (++pos; pos < tokens.size(); ++pos) {
    const name_value* f = find_name(flag_names, tokens[pos]);
    // Tested before the unknown-flag case, because a level name is not in flag_names and `386 486`
    // would otherwise be reported as an unknown flag.
    if (find_name(level_names, tokens[pos])) {
      fault(where, "second processor level `" + tokens[pos] + "'");
      ok = false;
    } else if (!f) {
      fault(where, "unknown flag `" + tokens[pos] + "'");
      ok = false;
    } else if ((f->value & TF_SIZE_OPERAND) && (out->flags & TF_SIZE_OPERAND)) {
      fault(where, "more than one of AR0, AR1, AR2");
      ok = false;
    } else {
      out->flags |= f->value;
    }
  }
  if (out->long_mode) {
    if ((out->flags & TF_LEVEL) != TF_X64) {
      fault(where, "a row of 64-bit mode needs level X64");
      ok = false;
    }
    if (out->flags & TF_NOLONG) {
      fault(where, "NOLONG on a row of 64-bit mode");
      ok = false;
    }
  } else {
    // Besides the level this catches mnemonics numbered from MNEMONIC_COUNT on. It matters for
    // memory as well: write_table sizes the ordinary table by MNEMONIC_COUNT and indexes it by
    // r.mnemonic without a check.
    bool notation = (out->flags & TF_LEVEL) == TF_X64 || mnemonic >= MNEMONIC_COUNT;
    for (int i = 0; i < out->operand_count; ++i) notation |= long_slot(out->operands[i]);
    // Moves from code to code and passes over argument bytes, whose values could equal one of the
    // 64-bit codes.
    for (size_t i = 0; i < out->code.size(); i += 1 + bc_argument_bytes(out->code[i])) {
      const uint8_t c = out->code[i];
      notation |= c == BC_REX_W || c == BC_MOV_IMM64 ||
                  (c >= BC_IMM_QWORD && c <= BC_IMM_QWORD + 2);
    }
    if (notation) {
      fault(where, "64-bit notation outside the rows of 64-bit mode");
      ok = false;
    }
  }
  // Each !! turns a flag bit into 0 or 1, so the sum counts the flags present: S8 with S32 gives 2
  // and is refused, none at all gives 0 and is fine.
  int sizes = !!(out->flags & TF_SIZE8) + !!(out->flags & TF_SIZE16) +
              !!(out->flags & TF_SIZE32) + !!(out->flags & TF_SIZE64);
  if (sizes > 1) {
    fault(where, "more than one of S8, S16, S32, S64");
    ok = false;
  }
  return ok;
}

// Appends the file's good rows to rows in file order. A bad row is reported and left out, and
// reading goes on, so that the remaining lines are checked in the same run.
static bool read_file(const std::string& path, bool long_mode, std::vector<row>* rows) {
  std::ifstream in(path);
  if (!in) {
    fault(path, "cannot open file");
    return false;
  }
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole
  // path. Origins use this short name, so the generated text does not depend on the directory the
  // tool is given; messages keep the full path.
  std::string base = path.substr(path.find_last_of('/') + 1);
  std::string line;
  int number = 0;
  bool ok = true;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number is the line's real
    // position in the file.
    ++number;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::stringstream words(line);
    std::vector<std::string> tokens;
    std::string word;
    while (words >> word) tokens.push_back(word);
    if (tokens.empty()) continue;
    row r;
    // parse_row reads this while it checks slots and levels, so it has to be set before the call.
    r.long_mode = long_mode;
    if (parse_row(path + ":" + std::to_string(number), tokens, &r)) {
      r.origin = base + ":" + std::to_string(number);
      rows->push_back(r);
    } else {
      ok = false;
    }
  }
  return ok;
}

// Byte order (the scanner searches the first MNEMONIC_PLAIN_COUNT names by
// bisection), then the three condition families; the numbers other parts
// use by name must be the names' positions.
static bool check_mnemonic_list() {
  const std::string where = "frontend/mnemonics.cpp";
  bool ok = true;
  for (int i = 1; i < MNEMONIC_PLAIN_COUNT; ++i) {
    // Using >= also rejects two equal neighbours, so the list is free of duplicates as well as
    // sorted.
    if (std::strcmp(mnemonic_names[i - 1], mnemonic_names[i]) >= 0) {
      fault(where, std::string("`") + mnemonic_names[i] + "' (" + std::to_string(i) +
                       ") is out of order");
      ok = false;
    }
  }
  for (int i = 0; i < MNEMONIC_LONG_COUNT; ++i) {
    const char* name = long_mnemonic_names[i];
    if (i > 0 && std::strcmp(long_mnemonic_names[i - 1], name) >= 0) {
      fault(where, std::string("long-mode `") + name + "' is out of order");
      ok = false;
    }
    // A name in both lists would give parse_row two numbers for one mnemonic, and its search would
    // keep the later match.
    for (int j = 0; j < MNEMONIC_COUNT; ++j) {
      if (std::strcmp(mnemonic_names[j], name) == 0) {
        fault(where, std::string("long-mode `") + name + "' is also an ordinary mnemonic");
        ok = false;
      }
    }
  }
  const struct {
    int number;
    const char* name;
  } named[] = {{I_DB, "db"},     {I_DD, "dd"},         {I_DQ, "dq"},     {I_DT, "dt"},
               {I_DW, "dw"},     {I_INCBIN, "incbin"}, {I_RESB, "resb"}, {I_RESD, "resd"},
               {I_RESQ, "resq"}, {I_REST, "rest"},     {I_RESW, "resw"}, {I_JMP, "jmp"},
               {I_CALL, "call"}, {I_EQU, "equ"},       {I_CMOV, "cmov"}, {I_J, "j"},
               {I_SET, "set"}};
  for (const auto& n : named) {
    // Compares the text at the position an I_ constant stands for. Inserting a name into the list
    // without renumbering the constants shifts the positions and shows up here.
    if (std::strcmp(mnemonic_names[n.number], n.name) != 0) {
      fault(where, "number " + std::to_string(n.number) + " must be `" + n.name + "'");
      ok = false;
    }
  }
  if (MNEMONIC_PLAIN_COUNT + 3 != MNEMONIC_COUNT) {
    fault(where, "the condition families must follow the plain names");
    ok = false;
  }
  return ok;
}

// A mnemonic's rows are its match order: keep them together in one place.
static bool check_contiguous(const std::vector<row>& rows) {
  std::map<int, size_t> last;
  bool ok = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    // last holds the index of the latest row seen for each mnemonic. For rows add, mov, add the
    // third finds 0 where i - 1 is 1, so it is reported as split. Since all files of a mode share
    // one vector, a mnemonic may run on from the end of one file into the start of the next.
    auto it = last.find(rows[i].mnemonic);
    if (it != last.end() && it->second != i - 1) {
      fault(rows[i].where, std::string("rows of `") + mnemonic_names[rows[i].mnemonic] +
                               "' are split: the previous one is at " + rows[it->second].where);
      ok = false;
    }
    last[rows[i].mnemonic] = i;
  }
  return ok;
}

static std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// One table's rows, index and list starts, appended to table and origins.
// prefix: "" or "long_"; count: the mnemonics the table is indexed by.
static void write_table(const std::string& prefix, int count, const std::vector<row>& rows,
                        bool with_index, const std::function<std::string(const std::vector<uint8_t>&)>& program_name,
                        std::ostringstream& table, std::ostringstream& origins) {
  // Holds pointers into rows, which must not change while the table is written. Appending in order
  // keeps each mnemonic's rows in file order, which is their match order.
  std::vector<std::vector<const row*>> by_mnemonic(count);
  for (const row& r : rows) by_mnemonic[r.mnemonic].push_back(&r);
  const std::string end_program = program_name({});
  origins << "\nconst char* const " << prefix << "template_origins[] = {\n";
  table << "\nconst instruction_template " << prefix << "template_rows[] = {\n";
  std::vector<int> first(count);
  int index = 0;
  for (int m = 0; m < count; ++m) {
    // Taken before the rows and the end row are counted. Mnemonics with 2, 0 and 1 rows start at
    // 0, 3 and 4, and the table has 6 entries in all.
    first[m] = index;
    for (const row* r : by_mnemonic[m]) {
      table << "    {" << m << ", " << r->operand_count << ", {" << hex32(r->operands[0]) << ", "
            << hex32(r->operands[1]) << ", " << hex32(r->operands[2]) << "}, "
            << program_name(r->code) << ", " << hex32(r->flags) << "},  // "
            << mnemonic_name(m) << " " << r->origin << "\n";
      origins << "    \"" << r->origin << "\",\n";
      ++index;
    }
    // The end row with mnemonic -1 is written even for a mnemonic without rows, so its pointer in
    // template_table leads to an empty list and not into the next mnemonic's rows.
    table << "    {-1, 0, {0, 0, 0}, " << end_program << ", 0},\n";
    // Keeps the origins in step with the rows: the same index must refer to the same row in both
    // arrays, end rows included.
    origins << "    nullptr,\n";
    ++index;
  }
  table << "};\n\nconst int " << prefix << "template_rows_length = " << index << ";\n";
  // The span's count leaves out the end row. The array is declared with MNEMONIC_COUNT entries, so
  // with_index goes together with that count.
  if (with_index) {
    table << "\nconst template_span " << prefix << "template_index[MNEMONIC_COUNT] = {\n";
    for (int m = 0; m < count; ++m)
      table << "    {" << first[m] << ", " << by_mnemonic[m].size() << "},  // "
            << mnemonic_name(m) << "\n";
    table << "};\n";
  }
  table << "\nconst instruction_template* const " << prefix << "template_table["
        << (count == MNEMONIC_COUNT ? "MNEMONIC_COUNT" : "MNEMONIC_ALL_COUNT") << "] = {\n";
  for (int m = 0; m < count; ++m)
    table << "    &" << prefix << "template_rows[" << first[m] << "],\n";
  table << "};\n";
  origins << "};\n";
}

static bool write_tables(const std::string& rows_path, const std::string& origins_path,
                         const std::vector<row>& rows, const std::vector<row>& long_rows) {
  // Maps a byte sequence to its number, so rows with the same program share one array, across both
  // tables too.
  std::map<std::vector<uint8_t>, int> programs;
  std::ostringstream progs, table, origins;
  progs << "// Generated by vekt_tablegen from encoder/templates/*.txt: edit those.\n"
        << "#include \"encoder/templates.h\"\n\n";
  // Has a side effect: the first request for a program also appends its definition to progs. Each
  // program a table names is therefore defined by the time the text is put together.
  auto program_name = [&](const std::vector<uint8_t>& code) {
    auto it = programs.find(code);
    if (it != programs.end()) return "P" + std::to_string(it->second);
    int n = static_cast<int>(programs.size());
    programs[code] = n;
    progs << "static const uint8_t P" << n << "[] = {";
    for (uint8_t b : code) progs << octal(b) << ", ";
    // Appends the terminator that ends the walk over a program; it also gives an empty program one
    // element, as C++ has no arrays of length zero.
    progs << "0};\n";
    return "P" + std::to_string(n);
  };
  // Requested first so that the empty program, used by all end rows, becomes P0.
  program_name({});

  origins << "// Generated by vekt_tablegen from encoder/templates/*.txt: edit those.\n"
          << "#include \"encoder/templates.h\"\n";
  write_table("", MNEMONIC_COUNT, rows, true, program_name, table, origins);
  write_table("long_", MNEMONIC_ALL_COUNT, long_rows, false, program_name, table, origins);

  std::ofstream out_rows(rows_path), out_origins(origins_path);
  // The programs go before the tables, because the rows refer to the P arrays by name and C++
  // needs them declared first.
  out_rows << progs.str() << table.str();
  out_origins << origins.str();
  // Closing flushes the buffers, so the test below also sees a write that fails at the last
  // moment, such as on a full disk.
  out_rows.close();
  out_origins.close();
  if (!out_rows || !out_origins) {
    fault(rows_path, "cannot write output");
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  // Two output paths and at least one more argument are required. A wrong call exits with 2,
  // faults in the input or a failed write with 1.
  if (argc < 4) {
    std::fprintf(stderr, "usage: vekt_tablegen OUT_ROWS.cpp OUT_ORIGINS.cpp FILE.txt...\n");
    return 2;
  }
  check_mnemonic_list();
  std::vector<row> rows, long_rows;
  bool long_mode = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) {
      // Stays set for the rest of the command line, so ordinary files have to come before --long.
      long_mode = true;
      continue;
    }
    read_file(argv[i], long_mode, long_mode ? &long_rows : &rows);
  }
  check_contiguous(rows);
  check_contiguous(long_rows);
  // Stands before write_tables, which opens and truncates both outputs; a faulty run thus leaves
  // earlier tables as they were.
  if (error_count) {
    std::fprintf(stderr, "vekt_tablegen: %d error(s), no tables written\n", error_count);
    return 1;
  }
  if (!write_tables(argv[1], argv[2], rows, long_rows)) return 1;
  return 0;
}
