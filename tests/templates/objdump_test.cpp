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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/mnemonics.h"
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
      if (it == table[c - 04].end()) return {{}, {}, false, "segment code with " + ops[0].reg};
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
      if (bits == (c == 0310 ? 32 : 16)) in.bytes.push_back(0x67);
    } else if (c == 0320 || c == 0321) {
      if (bits == (c == 0320 ? 32 : 16)) in.bytes.push_back(0x66);
    } else if (c == 0330) {
      in.bytes.push_back(uint8_t(*++p ^ condition_table[condition]));
    } else if (c == 0333) {
      in.bytes.push_back(0xF3);
    } else if (c == 0373) {
      in.bytes.push_back(bits == 16 ? 0x03 : 0x05);
    } else {
      return {{}, {}, false, "code not interpreted here"};
    }
  }
  for (int n = 0; n < t.operand_count; ++n) {
    // Fixed registers that the opcode implies (in al,dx; shl bl,cl; fadd
    // st1,st0) are printed by objdump too; immediates are not compared.
    bool implied = ops[n].k == kind::reg &&
                   (ops[n].reg == "al" || ops[n].reg == "ax" || ops[n].reg == "eax" ||
                    ops[n].reg == "cl" || ops[n].reg == "dx" || ops[n].reg == "st0");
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

// objdump's names for a row mnemonic where they differ, per mode.  An entry
// lists every spelling accepted; "=" stands for the row mnemonic itself.
static std::set<std::string> spellings(const std::string& mn, int bits) {
  static const std::map<std::string, std::vector<std::string>> both = {
      {"sal", {"shl"}}, {"retn", {"ret"}}, {"int03", {"int3"}}, {"icebp", {"int1"}},
      {"int01", {"int1"}}, {"loopz", {"loope"}}, {"loopnz", {"loopne"}}, {"wait", {"fwait"}},
      {"xlatb", {"xlat"}}, {"movsb", {"movs"}}, {"movsw", {"movs"}}, {"cmpsb", {"cmps"}},
      {"cmpsw", {"cmps"}}, {"lodsb", {"lods"}}, {"lodsw", {"lods"}}, {"lodsd", {"lods"}},
      {"stosb", {"stos"}}, {"stosw", {"stos"}}, {"stosd", {"stos"}}, {"scasb", {"scas"}},
      {"scasw", {"scas"}}, {"scasd", {"scas"}}, {"insb", {"ins"}},   {"insw", {"ins"}},
      {"insd", {"ins"}},   {"outsb", {"outs"}}, {"outsw", {"outs"}}, {"outsd", {"outs"}},
      {"fstsw", {"fstsw"}}, {"cmpxchg8b", {"cmpxchg8b"}},
  };
  // Names that depend on the mode's default operand size.
  static const std::map<std::string, std::vector<std::string>> in16 = {
      {"pushaw", {"pusha"}}, {"popaw", {"popa"}},   {"pushfw", {"pushf"}}, {"popfw", {"popf"}},
      {"iretw", {"iret"}},   {"cbw", {"cbw"}},       {"cwde", {"cwde"}},
      {"pushad", {"pushad"}}, {"popad", {"popad"}}, {"pushfd", {"pushfd"}}, {"popfd", {"popfd"}},
      {"iretd", {"iretd"}},
  };
  static const std::map<std::string, std::vector<std::string>> in32 = {
      {"pushaw", {"pushaw"}}, {"popaw", {"popaw"}}, {"pushfw", {"pushfw"}}, {"popfw", {"popfw"}},
      {"iretw", {"iretw"}},   {"pushad", {"pusha"}}, {"popad", {"popa"}},  {"pushfd", {"pushf"}},
      {"popfd", {"popf"}},    {"iretd", {"iret"}},
  };
  const auto& by_mode = bits == 16 ? in16 : in32;
  auto it = by_mode.find(mn);
  if (it == by_mode.end()) it = both.find(mn);
  if (it == both.end() && by_mode.find(mn) == by_mode.end()) return {mn};
  return std::set<std::string>(it->second.begin(), it->second.end());
}

// ---------------------------------------------------------------------------
// Rows objdump cannot confirm: their bytes are checked against hand-encoded
// ones here (BITS 32, operands as chosen above: mm1/mm2, bl/ch, bx/si,
// ebx/esi, memory ds:11223344h).  Keyed by "mnemonic operands".

struct hand_checked {
  const char* row;
  const char* why;
  std::vector<uint8_t> bytes;  // first instance in BITS 32
};

static const std::vector<hand_checked> hand = {
    {"salc void", "objdump prints (bad)", {0xD6}},
    {"smi void", "same opcode as int1", {0xF1}},
    {"loadall void", "objdump knows 0Fh 07h as sysret", {0x0F, 0x07}},
    {"loadall286 void", "objdump knows 0Fh 05h as syscall", {0x0F, 0x05}},
    {"ud0 void", "objdump wants a ModRM", {0x0F, 0xFF}},
    {"ud1 void", "objdump wants a ModRM", {0x0F, 0xB9}},
    {"pop cs", "not a valid instruction after the 8086", {0x0F}},
    {"jmpe imm", "objdump prints (bad)", {0x0F, 0xB8, 0, 0, 0, 0}},
    {"jmpe imm16", "objdump prints (bad)", {0x66, 0x0F, 0xB8, 0, 0}},
    {"jmpe imm32", "objdump prints (bad)", {0x0F, 0xB8, 0, 0, 0, 0}},
    {"jmpe rm16", "objdump decodes 0Fh 00h /6 as (bad)", {0x66, 0x0F, 0x00, 0xF3}},
    {"jmpe rm32", "objdump decodes 0Fh 00h /6 as (bad)", {0x0F, 0x00, 0xF3}},
};

static const hand_checked* find_hand(const std::string& key) {
  for (const hand_checked& h : hand)
    if (key == h.row) return &h;
  return nullptr;
}

// Mnemonics whose opcodes objdump reads as other instructions (Cyrix,
// undocumented); each such row is in the `hand' list or checked by bytes
// below against the opcode it is documented with.
static bool vendor_only(const std::string& mn) {
  static const std::set<std::string> names = {
      "cmpxchg486", "ibts",   "xbts",    "umov",     "paddsiw",  "paveb",    "pdistib",
      "pmachriw",   "pmagw",  "pmulhriw", "pmulhrwc", "pmvgezb", "pmvlzb",   "pmvnzb",
      "pmvzb",      "psubsiw", "rdshr",  "wrshr",    "rsdc",     "svdc",     "rsldt",
      "svldt",      "rsts",   "svts",    "smint",    "smintold", "xstore"};
  return names.count(mn) != 0;
}

// ---------------------------------------------------------------------------

struct decoded {
  uint32_t address;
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
    size_t sp = text.find(' ');
    d.mnemonic = text.substr(0, sp);
    d.operands = sp == std::string::npos ? "" : text.substr(text.find_first_not_of(' ', sp));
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
  for (size_t at; (at = text.find("st(")) != std::string::npos;) text.replace(at, 4, "st" + text.substr(at + 3, 1)), text.erase(at + 3, 1);
  std::vector<std::string> tokens;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    static const std::set<std::string> skip = {"BYTE", "WORD", "DWORD", "QWORD", "TBYTE", "XMMWORD",
                                               "PTR", "FWORD", "MMWORD"};
    if (word == "st") word = "st0";
    if (word == "db3") word = "dr3";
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
  std::vector<std::string> expect;  // mnemonics, one per decoded instruction (set per entry)
  std::vector<std::set<std::string>> expect_sets;
  std::string size_word;  // operand text must begin with it (string instructions)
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

int main() {
  if (std::system("objdump --version >/dev/null 2>&1") != 0) {
    std::printf("SKIP: objdump not found\n");
    return 77;
  }
  std::vector<job> jobs;
  int failures = 0, rows_checked = 0, rows_hand = 0, rows_skipped = 0, vendor_rows = 0;
  std::vector<std::string> skipped;
  auto fail = [&](const instruction_template& t, const std::string& what) {
    std::printf("FAIL %s (%s): %s\n", row_key(t).c_str(), template_origins[&t - template_rows],
                what.c_str());
    ++failures;
  };

  for (int i = 0; i < template_rows_length; ++i) {
    const instruction_template& t = template_rows[i];
    if (t.opcode == -1) continue;
    std::string mn = mnemonic_names[t.opcode];
    if (t.code[0] == 0 || t.code[0] == BC_RESERVE) {
      skipped.push_back(row_key(t) + " (" + template_origins[i] + ": emits no instruction)");
      ++rows_skipped;
      continue;
    }
    bool family = t.opcode == I_J || t.opcode == I_CMOV || t.opcode == I_SET;
    bool has_rm = false, has_sbyte_code = false, jump_over = false;
    for (int n = 0; n < t.operand_count; ++n)
      has_rm |= t.operands[n] == OT_RM8 || t.operands[n] == OT_RM16 || t.operands[n] == OT_RM32;
    for (const uint8_t* p = t.code; *p; p += 1 + bc_argument_bytes(*p)) {
      has_sbyte_code |= (*p >= 0133 && *p <= 0135) || (*p >= 0143 && *p <= 0145);
      jump_over |= *p == BC_JUMP_OVER;
    }
    const hand_checked* h = find_hand(row_key(t));
    if (h || vendor_only(mn)) {
      // Checked by bytes, not by objdump.
      operand ops[3];
      for (int n = 0; n < t.operand_count; ++n)
        if (!choose(t.operands[n], n, false, &ops[n])) fail(t, "no operand for slot");
      instance in = run_program(t, ops, 32, 0, false);
      if (h) {
        if (in.bytes != h->bytes) fail(t, std::string("bytes differ from hand-checked (") + h->why + ")");
        ++rows_hand;
      } else {
        ++vendor_rows;
      }
      continue;
    }
    ++rows_checked;
    for (int bits : {16, 32}) {
      for (int cond = 0; cond < (family ? CONDITION_COUNT : 1); ++cond) {
        for (int sb = 0; sb <= (has_sbyte_code ? 1 : 0); ++sb) {
          for (int rmm = 0; rmm <= (has_rm ? 1 : 0); ++rmm) {
            job j{i, bits, cond, sb == 1, rmm == 1, {}, {}, {}, {}};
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
            std::string c = canonical_condition(suffixes[cond]);
            if (jump_over) {
              j.expect_sets = {{"j" + opposite_condition(c)}, {"jmp"}};
            } else if (family) {
              j.expect_sets = {{mn + c}};
            } else {
              j.expect_sets = {spellings(mn, bits)};
            }
            static const std::map<char, std::string> size_words = {
                {'b', "BYTE PTR"}, {'w', "WORD PTR"}, {'d', "DWORD PTR"}};
            static const std::set<std::string> strings = {
                "movsb", "movsw", "movsd", "cmpsb", "cmpsw", "cmpsd", "lodsb", "lodsw", "lodsd",
                "stosb", "stosw", "stosd", "scasb", "scasw", "scasd", "insb",  "insw",  "insd",
                "outsb", "outsw", "outsd"};
            if (strings.count(mn) && t.operand_count == 0) j.size_word = size_words.at(mn.back());
            jobs.push_back(j);
          }
        }
      }
    }
  }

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
      bool ends_right = d < out.size() ? out[d].address == end : false;
      std::string seen;
      for (const decoded* g : got) seen += " [" + g->mnemonic + " " + g->operands + "]";
      if (!ends_right) {
        fail(t, ctx.str() + ": decoded length differs:" + seen);
        continue;
      }
      if (got.size() != j.expect_sets.size()) {
        fail(t, ctx.str() + ": decoded as" + seen);
        continue;
      }
      bool names_ok = true;
      for (size_t g = 0; g < got.size(); ++g) names_ok &= j.expect_sets[g].count(got[g]->mnemonic) > 0;
      if (!names_ok) {
        fail(t, ctx.str() + ": decoded as" + seen);
        continue;
      }
      if (!j.size_word.empty() && got[0]->operands.compare(0, j.size_word.size(), j.size_word) != 0) {
        fail(t, ctx.str() + ": operand size differs:" + seen);
        continue;
      }
      if (!subsequence(j.in.expect_operands, operand_tokens(got[0]->operands, bits))) {
        std::string want;
        for (const std::string& w : j.in.expect_operands) want += " " + w;
        fail(t, ctx.str() + ": operands differ, want" + want + ", got" + seen);
      }
    }
  }

  std::printf("%zu instances of %d rows decoded by objdump; %d rows hand-checked, %d vendor rows "
              "checked by bytes elsewhere, %d rows without an instruction\n",
              jobs.size(), rows_checked, rows_hand, vendor_rows, rows_skipped);
  for (const std::string& s : skipped) std::printf("  not decoded: %s\n", s.c_str());
  if (failures) std::printf("%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
