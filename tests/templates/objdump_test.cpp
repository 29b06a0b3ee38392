// Every template row, decoded by GNU objdump.
//
// For each row the test picks operands that fit its slots, runs the row's
// program through a small interpreter of its own (deliberately not the
// encoder's) and lays the bytes out in 32-byte slots padded with NOPs.
// objdump then decodes the whole blob in 16-bit and in 32-bit mode; each
// slot must decode to instructions that end exactly where the program's
// bytes end, with the row's mnemonic (in objdump's spelling) and the row's
// register and memory operands in the row's order.  The conditional
// families are tried with all 30 condition suffixes.
//
// Rows objdump does not decode as themselves (undocumented, Cyrix, some
// AMD opcodes) are listed below with hand-checked bytes instead.
//
// Exit status 77 (skipped) when objdump is not installed.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/mnemonics.h"
#include "encoder/templates.h"

static const uint32_t MEM_DISP32 = 0x11223344;
static const uint16_t MEM_DISP16 = 0x1122;

// x86 field numbers by register name, written out independently of the
// library's register columns.
static int reg_code(const std::string& r) {
  static const char* rows[][8] = {
      {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"},
      {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"},
      {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"},
      {"es", "cs", "ss", "ds", "fs", "gs", "segr6", "segr7"},
  };
  for (auto& row : rows)
    for (int i = 0; i < 8; ++i)
      if (r == row[i]) return i;
  for (const char* prefix : {"xmm", "mm", "cr", "dr", "tr", "st"}) {
    size_t n = std::strlen(prefix);
    if (r.compare(0, n, prefix) == 0 && r.size() == n + 1 && r[n] >= '0' && r[n] <= '7')
      return r[n] - '0';
  }
  std::fprintf(stderr, "internal: register %s\n", r.c_str());
  std::exit(2);
}

enum class kind { reg, mem, imm };

struct operand {
  kind k;
  std::string reg;  // for kind::reg
};

// Operands for one instance of a row; rm slots as registers or as memory.
static bool choose(operand_type slot, int index, bool rm_as_memory, operand* out) {
  static const char* r8[] = {"bl", "ch", "dh"};
  static const char* r16[] = {"bx", "si", "di"};
  static const char* r32[] = {"ebx", "esi", "edi"};
  static const char* st[] = {"st1", "st2", "st3"};
  static const std::map<operand_type, std::string> fixed = {
      {OT_REG_AL, "al"},   {OT_REG_AX, "ax"},     {OT_REG_EAX, "eax"},   {OT_REG_CL, "cl"},
      {OT_REG_CX, "cx"},   {OT_REG_ECX, "ecx"},   {OT_REG_DL, "dl"},     {OT_REG_DX, "dx"},
      {OT_REG_EDX, "edx"}, {OT_REG_SREG, "ss"},   {OT_REG_CS, "cs"},     {OT_REG_DESS, "es"},
      {OT_REG_FSGS, "fs"}, {OT_REG_CREG, "cr2"},  {OT_REG_DREG, "dr3"},  {OT_REG_TREG, "tr3"},
      {OT_FPU0, "st0"},
  };
  operand_type base = slot & ~(OT_SIZE_MASK | OT_TO | OT_COLON);
  if (slot & OT_IMM) {
    *out = {kind::imm, ""};
    return true;
  }
  auto f = fixed.find(slot & ~OT_TO);
  if (f != fixed.end()) {
    *out = {kind::reg, f->second};
    return true;
  }
  if (base == OT_FPUREG) {
    *out = {kind::reg, st[index]};
    return true;
  }
  if (slot & OT_MEM) {
    *out = {kind::mem, ""};
    return true;
  }
  if (slot == OT_MMXREG || slot == OT_XMMREG) {
    *out = {kind::reg, std::string(slot == OT_MMXREG ? "mm" : "xmm") + char('1' + index)};
    return true;
  }
  bool rm = slot == OT_RM8 || slot == OT_RM16 || slot == OT_RM32;
  if (rm && rm_as_memory) {
    *out = {kind::mem, ""};
    return true;
  }
  if (slot == OT_R8 || slot == OT_RM8) *out = {kind::reg, r8[index]};
  else if (slot == OT_R16 || slot == OT_RM16) *out = {kind::reg, r16[index]};
  else if (slot == OT_R32 || slot == OT_RM32) *out = {kind::reg, r32[index]};
  else return false;
  return true;
}

struct instance {
  std::vector<uint8_t> bytes;
  std::vector<std::string> expect_operands;  // registers and "MEM", in row order
  bool ok = true;
  std::string why;
  bool operand_size_prefix = false;  // 66h from 0320/0321
  bool address_size_prefix = false;  // 67h from 0310/0311
};

static void put(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

static void effective_address(instance& in, const operand& op, int rfield, int bits) {
  if (op.k == kind::reg) {
    in.bytes.push_back(uint8_t(0xC0 | rfield << 3 | reg_code(op.reg)));
  } else if (bits == 32) {
    in.bytes.push_back(uint8_t(rfield << 3 | 5));
    put(in.bytes, MEM_DISP32, 4);
  } else {
    in.bytes.push_back(uint8_t(rfield << 3 | 6));
    put(in.bytes, MEM_DISP16, 2);
  }
}

// The row's program with the chosen operands, as the code table defines it.
// Immediates are 1, jump displacements 0; an operand qualifies as a signed
// byte only when `sbyte' is set.
static instance run_program(const instruction_template& t, const operand* ops, int bits,
                            int condition, bool sbyte) {
  // objdump prints no operands for these; and omits st0 for the compares
  // and exchanges.
  const std::string mn = mnemonic_names[t.opcode];
  const bool silent = mn == "monitor" || mn == "mwait";
  const bool quiet_st0 = mn == "fcom" || mn == "fcomp" || mn == "fucom" || mn == "fucomp" ||
                         mn == "fxch";
  instance in;
  std::set<int> encoded;  // operands the program places in the bytes
  auto width = [&](int n) {
    operand_type s = t.operands[n] & OT_SIZE_MASK;
    if (s & OT_SIZE16) return 2;
    if (s & OT_SIZE32) return 4;
    return bits / 8;
  };
  for (const uint8_t* p = t.code; *p; ++p) {
    uint8_t c = *p;
    if (c >= 01 && c <= 03) {
      for (int i = 0; i < c; ++i) in.bytes.push_back(*++p);
    } else if (c >= 04 && c <= 07) {
      static const std::map<std::string, uint8_t> table[4] = {
          {{"es", 0x07}, {"cs", 0x0F}, {"ss", 0x17}, {"ds", 0x1F}},
          {{"fs", 0xA1}, {"gs", 0xA9}},
          {{"es", 0x06}, {"cs", 0x0E}, {"ss", 0x16}, {"ds", 0x1E}},
          {{"fs", 0xA0}, {"gs", 0xA8}}};
      auto it = table[c - 04].find(ops[0].reg);
      if (it == table[c - 04].end())
        return {{}, {}, false, "segment code with " + ops[0].reg, false, false};
      in.bytes.push_back(it->second);
      encoded.insert(0);
    } else if (c >= 010 && c <= 012) {
      in.bytes.push_back(uint8_t(*++p + reg_code(ops[c - 010].reg)));
      encoded.insert(c - 010);
    } else if ((c >= 014 && c <= 016) || (c >= 020 && c <= 022) || (c >= 024 && c <= 026)) {
      put(in.bytes, 1, 1);
    } else if (c == 017) {
      in.bytes.push_back(0);
    } else if (c >= 030 && c <= 032) {
      put(in.bytes, 1, 2);
    } else if (c >= 034 && c <= 036) {
      put(in.bytes, 1, width(c - 034));
    } else if (c == 037) {
      put(in.bytes, 0, 2);
    } else if (c >= 040 && c <= 042) {
      put(in.bytes, 1, 4);
    } else if (c >= 044 && c <= 046) {
      put(in.bytes, bits == 32 ? MEM_DISP32 : MEM_DISP16, bits / 8);
      encoded.insert(c - 044);
    } else if (c >= 050 && c <= 052) {
      put(in.bytes, 0, 1);
    } else if (c >= 060 && c <= 062) {
      put(in.bytes, 0, 2);
    } else if (c >= 064 && c <= 066) {
      put(in.bytes, 0, width(c - 064));
    } else if (c >= 070 && c <= 072) {
      put(in.bytes, 0, 4);
    } else if (c >= 0100 && c <= 0127) {
      int a = (c >> 3) & 7, b = c & 7;
      effective_address(in, ops[a], reg_code(ops[b].reg), bits);
      encoded.insert(a);
      encoded.insert(b);
    } else if (c >= 0130 && c <= 0132) {
      put(in.bytes, 1, sbyte ? 1 : 2);
    } else if ((c >= 0133 && c <= 0135) || (c >= 0143 && c <= 0145)) {
      p += 2;
      in.bytes.push_back(uint8_t(*p | (sbyte ? 2 : 0)));
    } else if (c >= 0140 && c <= 0142) {
      put(in.bytes, 1, sbyte ? 1 : 4);
    } else if (c >= 0200 && c <= 0227) {
      int a = (c >> 3) & 7;
      effective_address(in, ops[a], c & 7, bits);
      encoded.insert(a);
    } else if ((c >= 0300 && c <= 0302) || c == 0312 || c == 0322 || c == 0331 || c == 0332 ||
               c == 0370 || c == 0371) {
      // Address sizes match BITS here; the markers emit nothing.
    } else if (c == 0310 || c == 0311) {
      if (bits == (c == 0310 ? 32 : 16)) {
        in.bytes.push_back(0x67);
        in.address_size_prefix = true;
      }
    } else if (c == 0320 || c == 0321) {
      if (bits == (c == 0320 ? 32 : 16)) {
        in.bytes.push_back(0x66);
        in.operand_size_prefix = true;
      }
    } else if (c == 0330) {
      in.bytes.push_back(uint8_t(*++p ^ condition_table[condition]));
    } else if (c == 0333) {
      in.bytes.push_back(0xF3);
    } else if (c == 0373) {
      in.bytes.push_back(bits == 16 ? 0x03 : 0x05);
    } else {
      return {{}, {}, false, "code not interpreted here", false, false};
    }
  }
  for (int n = 0; n < t.operand_count; ++n) {
    // Fixed registers that the opcode implies (in al,dx; shl bl,cl; fadd
    // st1,st0) are printed by objdump too; immediates are not compared.
    bool implied = ops[n].k == kind::reg && !silent &&
                   (ops[n].reg == "al" || ops[n].reg == "ax" || ops[n].reg == "eax" ||
                    ops[n].reg == "cl" || ops[n].reg == "dx" ||
                    (ops[n].reg == "st0" && !quiet_st0));
    if (ops[n].k == kind::mem && encoded.count(n)) in.expect_operands.push_back("MEM");
    if (ops[n].k == kind::reg && (encoded.count(n) || implied)) in.expect_operands.push_back(ops[n].reg);
  }
  return in;
}

// ---------------------------------------------------------------------------
// objdump's spelling.

static const char* const suffixes[CONDITION_COUNT] = {
    "a", "ae", "b", "be", "c", "e", "g", "ge", "l", "le", "na", "nae", "nb", "nbe", "nc",
    "ne", "ng", "nge", "nl", "nle", "no", "np", "ns", "nz", "o", "p", "pe", "po", "s", "z"};

// Condition suffix -> objdump's name for the same condition.
static std::string canonical_condition(const std::string& s) {
  static const std::map<std::string, std::string> same = {
      {"c", "b"},   {"nae", "b"}, {"nb", "ae"},  {"nc", "ae"}, {"z", "e"},   {"nz", "ne"},
      {"na", "be"}, {"nbe", "a"}, {"pe", "p"},   {"po", "np"}, {"nge", "l"}, {"nl", "ge"},
      {"ng", "le"}, {"nle", "g"}};
  auto it = same.find(s);
  return it == same.end() ? s : it->second;
}

static std::string opposite_condition(const std::string& canonical) {
  static const std::map<std::string, std::string> pairs = {
      {"o", "no"}, {"b", "ae"}, {"e", "ne"}, {"be", "a"}, {"s", "ns"}, {"p", "np"},
      {"l", "ge"}, {"le", "g"}};
  for (const auto& [x, y] : pairs) {
    if (canonical == x) return y;
    if (canonical == y) return x;
  }
  return "?";
}

static bool is_string_instruction(const std::string& mn) {
  static const std::set<std::string> strings = {
      "movsb", "movsw", "movsd", "cmpsb", "cmpsw", "cmpsd", "lodsb", "lodsw", "lodsd",
      "stosb", "stosw", "stosd", "scasb", "scasw", "scasd", "insb",  "insw",  "insd",
      "outsb", "outsw", "outsd"};
  return strings.count(mn) != 0;
}

// objdump's names for a row, where they differ from the row mnemonic.
// `opsize' is the operand size in effect (BITS, or the other one when the
// program emits 66h); objdump adds it as a w/d suffix to some names.
static std::set<std::string> spellings(const std::string& mn, int operand_count, int bits,
                                       bool size_prefix, int opsize) {
  static const std::map<std::string, std::string> other_name = {
      {"sal", "shl"},      {"retn", "ret"},       {"int03", "int3"},    {"icebp", "int1"},
      {"int01", "int1"},   {"loopz", "loope"},    {"loopnz", "loopne"}, {"wait", "fwait"},
      {"xlatb", "xlat"},   {"fsetpm", "fnsetpm"}, {"pmulhrwa", "pmulhrw"},
      // the immediate predicate 1 is printed as part of the name
      {"cmpps", "cmpltps"}, {"cmppd", "cmpltpd"}, {"cmpss", "cmpltss"},
  };
  static const std::set<std::string> suffixed = {"call", "jmp", "push"};
  static const std::set<std::string> always_suffixed = {"lgdt", "lidt", "sgdt", "sidt"};
  std::string suffix = opsize == 16 ? "w" : "d";
  if (is_string_instruction(mn) && operand_count == 0) return {mn.substr(0, mn.size() - 1)};
  if (mn == "cmpsd") return {"cmpltsd"};
  if (suffixed.count(mn) && size_prefix) return {mn + suffix};
  if (always_suffixed.count(mn)) return {mn + suffix};
  // pusha, pushf, iret and their sized names: objdump adds the size letter
  // only when it differs from the mode's.
  for (const char* base : {"pusha", "popa", "pushf", "popf", "iret"}) {
    std::string b = base;
    if (mn == b || mn == b + "w" || mn == b + "d")
      return {opsize == bits ? b : b + suffix};
  }
  if (mn == "cbw" || mn == "cwde") return {opsize == 16 ? "cbw" : "cwde"};
  if (mn == "cwd" || mn == "cdq") return {opsize == 16 ? "cwd" : "cdq"};
  auto it = other_name.find(mn);
  return {it == other_name.end() ? mn : it->second};
}

// ---------------------------------------------------------------------------
// Rows objdump cannot confirm (undocumented and Cyrix opcodes, which it reads
// as other instructions or as (bad)): their BITS 32 bytes, encoded by hand
// from the vendors' descriptions, with the operands chosen above (op0/op1:
// mm1/mm2, bl/ch, bx/si, ebx/esi, ss; memory ds:11223344h, so ModRM
// mod 00 r/m 101 and the displacement 44 33 22 11).  Rows with the same
// mnemonic and operands are matched in table order.

#define M32 0x44, 0x33, 0x22, 0x11
struct hand_checked {
  const char* row;
  std::vector<uint8_t> bytes;
};

static const std::vector<hand_checked> hand = {
    {"paddsiw mm,m", {0x0F, 0x51, 0x0D, M32}},   {"paddsiw mm,mm", {0x0F, 0x51, 0xCA}},
    {"paveb mm,m", {0x0F, 0x50, 0x0D, M32}},     {"paveb mm,mm", {0x0F, 0x50, 0xCA}},
    {"pdistib mm,m", {0x0F, 0x54, 0x0D, M32}},   {"pmachriw mm,m", {0x0F, 0x5E, 0x0D, M32}},
    {"pmagw mm,m", {0x0F, 0x52, 0x0D, M32}},     {"pmagw mm,mm", {0x0F, 0x52, 0xCA}},
    {"pmulhriw mm,m", {0x0F, 0x5D, 0x0D, M32}},  {"pmulhriw mm,mm", {0x0F, 0x5D, 0xCA}},
    {"pmulhrwc mm,m", {0x0F, 0x59, 0x0D, M32}},  {"pmulhrwc mm,mm", {0x0F, 0x59, 0xCA}},
    {"pmvgezb mm,m", {0x0F, 0x5C, 0x0D, M32}},   {"pmvlzb mm,m", {0x0F, 0x5B, 0x0D, M32}},
    {"pmvnzb mm,m", {0x0F, 0x5A, 0x0D, M32}},    {"pmvzb mm,m", {0x0F, 0x58, 0x0D, M32}},
    {"psubsiw mm,m", {0x0F, 0x55, 0x0D, M32}},   {"psubsiw mm,mm", {0x0F, 0x55, 0xCA}},
    {"rdshr rm32", {0x0F, 0x36, 0xC3}},          {"wrshr rm32", {0x0F, 0x37, 0xC3}},
    {"rsdc sreg,m80", {0x0F, 0x79, 0x15, M32}},  {"svdc m80,sreg", {0x0F, 0x78, 0x15, M32}},
    {"rsldt m80", {0x0F, 0x7B, 0x05, M32}},      {"svldt m80", {0x0F, 0x7A, 0x05, M32}},
    {"rsts m80", {0x0F, 0x7D, 0x05, M32}},       {"svts m80", {0x0F, 0x7C, 0x05, M32}},
    {"smint void", {0x0F, 0x38}},                {"smintold void", {0x0F, 0x7E}},
    {"xstore void", {0x0F, 0xA7, 0xC0}},
    {"cmpxchg486 m,r8", {0x0F, 0xA6, 0x2D, M32}},       {"cmpxchg486 r8,r8", {0x0F, 0xA6, 0xEB}},
    {"cmpxchg486 m,r16", {0x66, 0x0F, 0xA7, 0x35, M32}}, {"cmpxchg486 r16,r16", {0x66, 0x0F, 0xA7, 0xF3}},
    {"cmpxchg486 m,r32", {0x0F, 0xA7, 0x35, M32}},       {"cmpxchg486 r32,r32", {0x0F, 0xA7, 0xF3}},
    {"ibts m,r16", {0x66, 0x0F, 0xA7, 0x35, M32}},       {"ibts r16,r16", {0x66, 0x0F, 0xA7, 0xF3}},
    {"ibts m,r32", {0x0F, 0xA7, 0x35, M32}},             {"ibts r32,r32", {0x0F, 0xA7, 0xF3}},
    {"xbts r16,m", {0x66, 0x0F, 0xA6, 0x1D, M32}},       {"xbts r16,r16", {0x66, 0x0F, 0xA6, 0xDE}},
    {"xbts r32,m", {0x0F, 0xA6, 0x1D, M32}},             {"xbts r32,r32", {0x0F, 0xA6, 0xDE}},
    {"umov m,r8", {0x0F, 0x10, 0x2D, M32}},              {"umov r8,r8", {0x0F, 0x10, 0xEB}},
    {"umov m,r16", {0x66, 0x0F, 0x11, 0x35, M32}},       {"umov r16,r16", {0x66, 0x0F, 0x11, 0xF3}},
    {"umov m,r32", {0x0F, 0x11, 0x35, M32}},             {"umov r32,r32", {0x0F, 0x11, 0xF3}},
    {"umov r8,m", {0x0F, 0x12, 0x1D, M32}},              {"umov r8,r8", {0x0F, 0x12, 0xDD}},
    {"umov r16,m", {0x66, 0x0F, 0x13, 0x1D, M32}},       {"umov r16,r16", {0x66, 0x0F, 0x13, 0xDE}},
    {"umov r32,m", {0x0F, 0x13, 0x1D, M32}},             {"umov r32,r32", {0x0F, 0x13, 0xDE}},
    {"salc void", {0xD6}},
    {"smi void", {0xF1}},
    {"loadall void", {0x0F, 0x07}},
    {"loadall286 void", {0x0F, 0x05}},
    {"ud0 void", {0x0F, 0xFF}},
    {"ud1 void", {0x0F, 0xB9}},
    {"pop cs", {0x0F}},
    {"jmpe imm", {0x0F, 0xB8, 0, 0, 0, 0}},
    {"jmpe imm16", {0x66, 0x0F, 0xB8, 0, 0}},
    {"jmpe imm32", {0x0F, 0xB8, 0, 0, 0, 0}},
    {"jmpe rm16", {0x66, 0x0F, 0x00, 0xF3}},
    {"jmpe rm32", {0x0F, 0x00, 0xF3}},
};

// The n-th hand entry for this key, or nullptr.
static const hand_checked* find_hand(const std::string& key, int occurrence) {
  for (const hand_checked& h : hand)
    if (key == h.row && occurrence-- == 0) return &h;
  return nullptr;
}

// ---------------------------------------------------------------------------

struct decoded {
  uint32_t address;
  std::string prefix;  // "addr16" / "addr32" when objdump shows the 67h on its own
  std::string mnemonic;
  std::string operands;
};

static std::vector<decoded> objdump(const std::vector<uint8_t>& blob, int bits) {
  char path[] = "/tmp/vekt_objdump_XXXXXX";
  int fd = mkstemp(path);
  FILE* f = fdopen(fd, "wb");
  std::fwrite(blob.data(), 1, blob.size(), f);
  std::fclose(f);
  std::string cmd = std::string("objdump -D -b binary -M intel -m ") +
                    (bits == 16 ? "i8086 " : "i386 ") + path + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::vector<decoded> out;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    // "   1f:\t0f 05                \tsyscall" ; continuation lines have no
    // second tab.
    char* colon = std::strchr(line, ':');
    char* tab1 = std::strchr(line, '\t');
    if (!colon || !tab1 || tab1 != colon + 1) continue;
    char* tab2 = std::strchr(tab1 + 1, '\t');
    if (!tab2) continue;
    decoded d;
    d.address = uint32_t(std::strtoul(line, nullptr, 16));
    std::string text(tab2 + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.compare(0, 7, "addr16 ") == 0 || text.compare(0, 7, "addr32 ") == 0) {
      d.prefix = text.substr(0, 6);
      text = text.substr(7);
    }
    size_t sp = text.find(' ');
    d.mnemonic = text.substr(0, std::min(sp, text.find('(')));  // "fdisi(8087 only)"
    size_t rest = sp == std::string::npos ? sp : text.find_first_not_of(' ', sp);
    d.operands = rest == std::string::npos ? "" : text.substr(rest);
    out.push_back(d);
  }
  pclose(pipe);
  std::remove(path);
  return out;
}

// Registers and memory references in objdump's operand text, in order.
static std::vector<std::string> operand_tokens(std::string text, int bits) {
  char disp[32];
  std::snprintf(disp, sizeof disp, "ds:0x%x", bits == 32 ? MEM_DISP32 : MEM_DISP16);
  for (size_t at; (at = text.find(disp)) != std::string::npos;)
    text.replace(at, std::strlen(disp), " MEM ");
  for (size_t at; (at = text.find("st(")) != std::string::npos;)  // st(1) -> st1
    text.replace(at, 5, "st" + text.substr(at + 3, 1));
  std::vector<std::string> tokens;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    static const std::set<std::string> skip = {"BYTE", "WORD", "DWORD", "QWORD", "TBYTE", "XMMWORD",
                                               "PTR", "FWORD", "MMWORD"};
    if (word == "st") word = "st0";
    bool number = word.compare(0, 2, "0x") == 0 || (word[0] >= '0' && word[0] <= '9');
    if (!number && !skip.count(word)) tokens.push_back(word);
    word.clear();
  };
  for (char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch))) word += ch;
    else flush();
  }
  flush();
  return tokens;
}

static bool subsequence(const std::vector<std::string>& want, const std::vector<std::string>& have) {
  size_t i = 0;
  for (const std::string& h : have)
    if (i < want.size() && h == want[i]) ++i;
  return i == want.size();
}

struct job {
  int row;
  int bits;
  int condition;
  bool sbyte;
  bool rm_memory;
  instance in;
  std::vector<std::set<std::string>> expect;  // accepted names, one set per instruction
  std::string size_word;  // memory size objdump must show (string ops, indirect jumps)
};

// The row's mnemonic and operands in the data files' notation.
static std::string row_key(const instruction_template& t) {
  static const std::map<operand_type, const char*> names = {
      {OT_R8, "r8"},          {OT_R16, "r16"},          {OT_R32, "r32"},
      {OT_REG_AL, "al"},      {OT_REG_AX, "ax"},        {OT_REG_EAX, "eax"},
      {OT_REG_CL, "cl"},      {OT_REG_CX, "cx"},        {OT_REG_ECX, "ecx"},
      {OT_REG_DL, "dl"},      {OT_REG_DX, "dx"},        {OT_REG_EDX, "edx"},
      {OT_MMXREG, "mm"},      {OT_XMMREG, "xmm"},       {OT_REG_SREG, "sreg"},
      {OT_REG_CS, "cs"},      {OT_REG_DESS, "sreg86"},  {OT_REG_FSGS, "sreg386"},
      {OT_REG_SEG67, "sreg67"}, {OT_REG_CREG, "cr"},    {OT_REG_DREG, "dr"},
      {OT_REG_TREG, "tr"},    {OT_FPUREG, "st"},        {OT_FPU0, "st0"},
      {OT_MEMORY, "m"},       {OT_MEMORY | OT_SIZE16, "m16"}, {OT_MEMORY | OT_SIZE32, "m32"},
      {OT_MEMORY | OT_SIZE64, "m64"}, {OT_MEMORY | OT_SIZE80, "m80"}, {OT_RM8, "rm8"},
      {OT_RM16, "rm16"},      {OT_RM32, "rm32"},        {OT_MEM_OFFS, "moffs"},
      {OT_IMM, "imm"},        {OT_IMM | OT_SIZE8, "imm8"}, {OT_IMM | OT_SIZE16, "imm16"},
      {OT_IMM | OT_SIZE32, "imm32"}, {OT_SBYTE_IMM, "simm8"}, {OT_UNITY, "one"}};
  static const std::map<operand_type, const char*> modifiers = {
      {OT_NEAR, ":near"}, {OT_FAR, ":far"}, {OT_SHORT, ":short"}, {OT_TO, ":to"}, {OT_COLON, ":"}};
  std::string key = mnemonic_names[t.opcode];
  key += ' ';
  if (t.operand_count == 0) return key + "void";
  for (int n = 0; n < t.operand_count; ++n) {
    operand_type w = t.operands[n], mod = 0;
    for (const auto& [bit, text] : modifiers)
      if ((w & bit) && !names.count(w)) mod = bit;
    auto it = names.find(w & ~mod);
    key += (n ? "," : "") + std::string(it == names.end() ? "?" : it->second);
    if (mod) key += modifiers.at(mod);
  }
  return key;
}

static bool has_word(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    if (at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]))) return true;
  return false;
}

int main() {
  if (std::system("objdump --version >/dev/null 2>&1") != 0) {
    std::printf("SKIP: objdump not found\n");
    return 77;
  }
  std::vector<job> jobs;
  int failures = 0, rows_checked = 0, rows_hand = 0, rows_skipped = 0;
  std::vector<std::string> skipped;
  std::map<std::string, int> occurrences;
  std::vector<bool> hand_used(hand.size());
  auto fail = [&](const instruction_template& t, const std::string& what) {
    std::printf("FAIL %s (%s): %s\n", row_key(t).c_str(), template_origins[&t - template_rows],
                what.c_str());
    ++failures;
  };

  for (int i = 0; i < template_rows_length; ++i) {
    const instruction_template& t = template_rows[i];
    if (t.opcode == -1) continue;
    const std::string mn = mnemonic_names[t.opcode];
    const std::string key = row_key(t);
    if (t.code[0] == 0 || t.code[0] == BC_RESERVE) {
      skipped.push_back(key + " (" + template_origins[i] + ": emits no instruction)");
      ++rows_skipped;
      continue;
    }
    const bool family = t.opcode == I_J || t.opcode == I_CMOV || t.opcode == I_SET;
    bool has_rm = false, has_sbyte_code = false, jump_over = false;
    for (int n = 0; n < t.operand_count; ++n)
      has_rm |= t.operands[n] == OT_RM8 || t.operands[n] == OT_RM16 || t.operands[n] == OT_RM32;
    for (const uint8_t* p = t.code; *p; p += 1 + bc_argument_bytes(*p)) {
      has_sbyte_code |= (*p >= 0133 && *p <= 0135) || (*p >= 0143 && *p <= 0145);
      jump_over |= *p == BC_JUMP_OVER;
    }
    if (const hand_checked* h = find_hand(key, occurrences[key]++)) {
      hand_used[h - hand.data()] = true;
      operand ops[3];
      for (int n = 0; n < t.operand_count; ++n)
        if (!choose(t.operands[n], n, false, &ops[n])) fail(t, "no operand for slot");
      instance in = run_program(t, ops, 32, 0, false);
      if (in.bytes != h->bytes) fail(t, "bytes differ from the hand-encoded ones");
      ++rows_hand;
      continue;
    }
    ++rows_checked;
    for (int bits : {16, 32}) {
      for (int cond = 0; cond < (family ? CONDITION_COUNT : 1); ++cond) {
        for (int sb = 0; sb <= (has_sbyte_code ? 1 : 0); ++sb) {
          for (int rmm = 0; rmm <= (has_rm ? 1 : 0); ++rmm) {
            job j{i, bits, cond, sb == 1, rmm == 1, {}, {}, {}};
            operand ops[3];
            bool ok = true;
            for (int n = 0; n < t.operand_count; ++n)
              ok &= choose(t.operands[n], n, rmm == 1, &ops[n]);
            if (!ok) {
              fail(t, "no operand fits a slot");
              continue;
            }
            j.in = run_program(t, ops, bits, cond, sb == 1);
            if (!j.in.ok) {
              fail(t, j.in.why);
              continue;
            }
            const std::string c = canonical_condition(suffixes[cond]);
            const int opsize = j.in.operand_size_prefix ? 48 - bits : bits;
            if (jump_over) j.expect = {{"j" + opposite_condition(c)}, {"jmp"}};
            else if (family) j.expect = {{mn + c}};
            else {
              // objdump marks a size override with a w/d suffix only on the
              // relative and push-immediate forms.
              bool near_imm = t.operand_count == 1 && (t.operands[0] & OT_IMM) && !(t.operands[0] & OT_FAR);
              j.expect = {spellings(mn, t.operand_count, bits, j.in.operand_size_prefix && near_imm, opsize)};
            }
            static const std::map<char, std::string> size_words = {
                {'b', "BYTE PTR"}, {'w', "WORD PTR"}, {'d', "DWORD PTR"}};
            if (t.operand_count == 0 && is_string_instruction(mn)) j.size_word = size_words.at(mn.back());
            // An indirect jump or call shows near and far by its memory size.
            if ((mn == "jmp" || mn == "call") && j.in.expect_operands == std::vector<std::string>{"MEM"}) {
              bool far = t.operands[0] & OT_FAR;
              j.size_word = far ? (opsize == 32 ? "FWORD PTR" : "DWORD PTR")
                                : (opsize == 32 ? "DWORD PTR" : "WORD PTR");
            }
            jobs.push_back(j);
          }
        }
      }
    }
  }
  for (size_t h = 0; h < hand.size(); ++h)
    if (!hand_used[h]) {
      std::printf("FAIL hand-encoded entry %s matches no row\n", hand[h].row);
      ++failures;
    }

  // Operand order is not part of these instructions' meaning: objdump
  // prints r/m first whichever way the row is written.
  static const std::set<std::string> symmetric = {"test", "xchg"};
  for (int bits : {16, 32}) {
    std::vector<uint8_t> blob;
    std::vector<size_t> mine;
    for (size_t k = 0; k < jobs.size(); ++k) {
      if (jobs[k].bits != bits) continue;
      if (jobs[k].in.bytes.size() > 16) {
        fail(template_rows[jobs[k].row], "program longer than 16 bytes");
        continue;
      }
      mine.push_back(k);
      std::vector<uint8_t> slot = jobs[k].in.bytes;
      slot.resize(32, 0x90);
      blob.insert(blob.end(), slot.begin(), slot.end());
    }
    std::vector<decoded> out = objdump(blob, bits);
    std::map<uint32_t, size_t> at;
    for (size_t d = 0; d < out.size(); ++d) at[out[d].address] = d;
    for (size_t s = 0; s < mine.size(); ++s) {
      const job& j = jobs[mine[s]];
      const instruction_template& t = template_rows[j.row];
      const std::string mn = mnemonic_names[t.opcode];
      uint32_t start = uint32_t(s * 32), end = start + uint32_t(j.in.bytes.size());
      std::ostringstream ctx;
      ctx << "BITS " << bits;
      if (t.opcode == I_J || t.opcode == I_CMOV || t.opcode == I_SET)
        ctx << " suffix " << suffixes[j.condition];
      if (j.sbyte) ctx << " signed byte";
      if (j.rm_memory) ctx << " r/m as memory";
      ctx << ", bytes";
      for (uint8_t b : j.in.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        ctx << hex;
      }
      auto first = at.find(start);
      if (first == at.end()) {
        fail(t, ctx.str() + ": no instruction decoded at the slot start");
        continue;
      }
      size_t d = first->second;
      std::vector<const decoded*> got;
      while (d < out.size() && out[d].address < end) got.push_back(&out[d++]);
      std::string seen;
      for (const decoded* g : got)
        seen += " [" + (g->prefix.empty() ? "" : g->prefix + " ") + g->mnemonic + " " + g->operands + "]";
      if (d >= out.size() || out[d].address != end) {
        fail(t, ctx.str() + ": decoded length differs:" + seen);
        continue;
      }
      bool names_ok = got.size() == j.expect.size();
      for (size_t g = 0; names_ok && g < got.size(); ++g) names_ok = j.expect[g].count(got[g]->mnemonic) > 0;
      // A 67h objdump shows on its own must be the one the row asked for.
      std::string want_prefix = j.in.address_size_prefix ? (bits == 16 ? "addr32" : "addr16") : "";
      if (names_ok && !got[0]->prefix.empty() && got[0]->prefix != want_prefix) names_ok = false;
      if (!names_ok) {
        fail(t, ctx.str() + ": decoded as" + seen);
        continue;
      }
      if (!j.size_word.empty() && !has_word(got[0]->operands, j.size_word)) {
        fail(t, ctx.str() + ": operand size differs:" + seen);
        continue;
      }
      std::vector<std::string> want = j.in.expect_operands;
      std::vector<std::string> have = operand_tokens(got[0]->operands, bits);
      if (symmetric.count(mn)) {
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
      }
      // MOV to a segment register has no operand-size code: objdump names
      // the source register by the mode, so compare the 16-bit names.  LAR
      // and LSL read a 16-bit selector, which objdump names by the width of
      // the destination.
      if ((mn == "mov" && t.operands[0] == OT_REG_SREG) ||
          ((mn == "lar" || mn == "lsl") && t.operands[1] == OT_R16)) {
        for (std::vector<std::string>* list : {&want, &have})
          for (std::string& r : *list)
            if (r.size() == 3 && r[0] == 'e') r = r.substr(1);
      }
      if (!subsequence(want, have)) {
        std::string list;
        for (const std::string& w : want) list += " " + w;
        fail(t, ctx.str() + ": operands differ, want" + list + ", got" + seen);
      }
    }
  }

  std::printf("%zu instances of %d rows decoded by objdump; %d rows checked against hand-encoded "
              "bytes; %d rows emit no instruction\n",
              jobs.size(), rows_checked, rows_hand, rows_skipped);
  for (const std::string& s : skipped) std::printf("  not decoded: %s\n", s.c_str());
  if (failures) std::printf("%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
