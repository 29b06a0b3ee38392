/*
 * Supplies the scanner's word tables and answers questions about register numbers. One number
 * space serves everything: 1 to 80 index two parallel arrays, prefix codes come next, and the
 * 64-bit-mode registers lie above in two separate ranges handled by range tests and a linear
 * search. Lookups by number start at the general functions, which pass numbers above 80 to the
 * long-register ones. Position carries meaning in the plain name tables, so their order must agree
 * with the header's constants.
 */
#include "frontend/keywords.h"

// Entry i names register i + 1, so "cl" at index 8 is R_CL = 9. Inserting a name renumbers all
// later registers and runs into the prefix codes, which start at 81.
const char* const register_names[REGISTER_COUNT] = {
    "ah",    "al",    "ax",   "bh",   "bl",   "bp",   "bx",   "ch",
    "cl",    "cr0",   "cr1",  "cr2",  "cr3",  "cr4",  "cr5",  "cr6",
    "cr7",   "cs",    "cx",   "dh",   "di",   "dl",   "dr0",  "dr1",
    "dr2",   "dr3",   "dr4",  "dr5",  "dr6",  "dr7",  "ds",   "dx",
    "eax",   "ebp",   "ebx",  "ecx",  "edi",  "edx",  "es",   "esi",
    "esp",   "fs",    "gs",   "mm0",  "mm1",  "mm2",  "mm3",  "mm4",
    "mm5",   "mm6",   "mm7",  "segr6", "segr7", "si",  "sp",   "ss",
    "st0",   "st1",   "st2",  "st3",  "st4",  "st5",  "st6",  "st7",
    "tr0",   "tr1",   "tr2",  "tr3",  "tr4",  "tr5",  "tr6",  "tr7",
    "xmm0",  "xmm1",  "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
};

static constexpr operand_type R8 = OT_R8, R16 = OT_R16, R32 = OT_R32;
static constexpr operand_type MM = OT_MMXREG, XMM = OT_XMMREG;
static constexpr operand_type CR = OT_REG_CREG, DR = OT_REG_DREG, TR = OT_REG_TREG;
static constexpr operand_type ST = OT_FPUREG;

// Must stay in step with register_names, entry for entry. A missing entry would not fail to
// compile: later classes would shift down and the last would become 0.
static const operand_type register_class_words[REGISTER_COUNT] = {
    R8,            OT_REG_AL,     OT_REG_AX,     R8,            // ah al ax bh
    R8,            R16,           R16,           R8,            // bl bp bx ch
    OT_REG_CL,     CR, CR, CR, CR, CR, CR, CR, CR,              // cl cr0-7
    OT_REG_CS,     OT_REG_CX,     R8,            R16,           // cs cx dh di
    OT_REG_DL,     DR, DR, DR, DR, DR, DR, DR, DR,              // dl dr0-7
    OT_REG_DESS,   OT_REG_DX,     OT_REG_EAX,    R32,           // ds dx eax ebp
    R32,           OT_REG_ECX,    R32,           OT_REG_EDX,    // ebx ecx edi edx
    OT_REG_DESS,   R32,           R32,           OT_REG_FSGS,   // es esi esp fs
    OT_REG_FSGS,   MM, MM, MM, MM, MM, MM, MM, MM,              // gs mm0-7
    OT_REG_SEG67,  OT_REG_SEG67,  R16,           R16,           // segr6 segr7 si sp
    OT_REG_DESS,   OT_FPU0, ST, ST, ST, ST, ST, ST, ST,         // ss st0-7
    TR, TR, TR, TR, TR, TR, TR, TR,                             // tr0-7
    XMM, XMM, XMM, XMM, XMM, XMM, XMM, XMM,                     // xmm0-7
};

// Grouped by number, not sorted by name, so a binary search cannot be used here. The r8l to r15l
// rows must stay behind r8b to r15b, since the reverse lookup takes the first match: 208 gives
// "r8b".
const long_register_word long_register_words[] = {
    {"rax", R_RAX},   {"rcx", R_RCX},   {"rdx", R_RDX},   {"rbx", R_RBX},
    {"rsp", R_RSP},   {"rbp", R_RBP},   {"rsi", R_RSI},   {"rdi", R_RDI},
    {"r8", 100},      {"r9", 101},      {"r10", 102},     {"r11", 103},
    {"r12", 104},     {"r13", 105},     {"r14", 106},     {"r15", 107},
    {"r8d", 108},     {"r9d", 109},     {"r10d", 110},    {"r11d", 111},
    {"r12d", 112},    {"r13d", 113},    {"r14d", 114},    {"r15d", 115},
    {"rip", R_RIP},
    {"r8w", 200},     {"r9w", 201},     {"r10w", 202},    {"r11w", 203},
    {"r12w", 204},    {"r13w", 205},    {"r14w", 206},    {"r15w", 207},
    {"r8b", 208},     {"r9b", 209},     {"r10b", 210},    {"r11b", 211},
    {"r12b", 212},    {"r13b", 213},    {"r14b", 214},    {"r15b", 215},
    {"spl", R_SPL},   {"bpl", R_BPL},   {"sil", R_SIL},   {"dil", R_DIL},
    {"xmm8", 220},    {"xmm9", 221},    {"xmm10", 222},   {"xmm11", 223},
    {"xmm12", 224},   {"xmm13", 225},   {"xmm14", 226},   {"xmm15", 227},
    {"cr8", R_CR8},
    {"r8l", 208},     {"r9l", 209},     {"r10l", 210},    {"r11l", 211},
    {"r12l", 212},    {"r13l", 213},    {"r14l", 214},    {"r15l", 215},
};
// Computed here because the header declares the array without a bound, so sizeof does not work on
// it elsewhere.
const int long_register_word_count =
    static_cast<int>(sizeof long_register_words / sizeof long_register_words[0]);

// The gap between the two ranges matters: 117 is the o64 prefix code, not a register.
static bool is_long_register(int reg) {
  return (reg >= R_RAX && reg <= R_RIP) ||
         (reg >= LONG_OPERAND_FIRST && reg <= LONG_OPERAND_LAST);
}

const char* long_register_name(int reg) {
  if (!is_long_register(reg)) return nullptr;
  // The first spelling of each number is its name.
  for (const long_register_word& w : long_register_words)
    if (w.reg == reg) return w.name;
  // Reached only if a number inside the ranges has no row in the table; at present each one has.
  return nullptr;
}

operand_type long_register_class(int reg) {
  if (reg == R_RAX) return OT_REG_RAX;
  if (reg == R_RCX) return OT_REG_RCX;
  if (reg == R_RDX) return OT_REG_RDX;
  if (reg >= R_RBX && reg <= R_R15) return OT_R64;
  if (reg >= R_R8D && reg <= R_R15D) return OT_R32;
  if (reg >= R_R8W && reg <= R_R8W + 7) return OT_R16;
  // One range covers two runs, r8b to r15b (208 to 215) and spl to dil (216 to 219).
  if (reg >= R_R8B && reg <= R_DIL) return OT_R8;
  if (reg >= R_XMM8 && reg <= R_XMM15) return OT_XMMREG;
  if (reg == R_CR8) return OT_REG_CREG;
  return 0;  // rip is no operand
}

// Works by subtraction because each run is numbered in hardware encoding order. For r13d, 8 + 113
// - 108 = 13, binary 1101: low bits 5 with bit 3 set. A result of 0 does not mean "no such
// register", as rax also yields 0.
int long_register_code(int reg) {
  if (reg >= R_RAX && reg <= R_R15) return reg - R_RAX;
  if (reg >= R_R8D && reg <= R_R15D) return 8 + reg - R_R8D;
  if (reg >= R_R8W && reg <= R_R8W + 7) return 8 + reg - R_R8W;
  if (reg >= R_R8B && reg <= R_R8B + 7) return 8 + reg - R_R8B;
  if (reg >= R_SPL && reg <= R_DIL) return 4 + reg - R_SPL;
  if (reg >= R_XMM8 && reg <= R_XMM15) return 8 + reg - R_XMM8;
  if (reg == R_CR8) return 8;
  return 0;
}

// r8b to r15b are not included; their need for REX shows in bit 3 of their code instead.
int register_needs_rex(int reg) { return reg >= R_SPL && reg <= R_DIL; }

int register_is_high_byte(int reg) {
  return reg == R_AH || reg == R_CH || reg == R_DH || reg == R_BH;
}

int register_is_gpr64(int reg) { return reg >= R_RAX && reg <= R_R15; }

int register_is_gpr32(int reg) {
  // The first range stops at edx (38) because es is 39, between edx and esi in name order; esi and
  // esp are therefore tested singly.
  return (reg >= R_EAX && reg <= R_EDX) || reg == R_ESI || reg == R_ESP ||
         (reg >= R_R8D && reg <= R_R15D);
}

frontend_mode_state frontend_mode;

void frontend_mode_reset() { frontend_mode = frontend_mode_state{}; }

// Prefix codes 81 to 91 also take the first branch and come back as null, because the
// long-register ranges exclude them.
const char* register_name(int reg) {
  if (reg > REGISTER_COUNT) return long_register_name(reg);
  if (reg < 1) return nullptr;
  return register_names[reg - 1];
}

operand_type register_class(int reg) {
  if (reg > REGISTER_COUNT) return long_register_class(reg);
  if (reg < 1) return 0;
  return register_class_words[reg - 1];
}

int register_is_segment(int reg) {
  // Compares against the whole mask, since a class sharing only some of the bits must not count.
  // Numbers that are no register have class 0 and so fail.
  return (register_class(reg) & SEGREG_CLASS_BITS) == SEGREG_CLASS_BITS;
}

// Index plus PREFIX_FIRST is the code: "times" at index 10 gives 91.
const char* const prefix_names[PREFIX_COUNT] = {
    "a16", "a32", "lock", "o16", "o32", "rep",
    "repe", "repne", "repnz", "repz", "times",
};

const char* const special_names[SPECIAL_COUNT] = {
    "byte", "dword", "far", "long", "near", "nosplit",
    "qword", "short", "strict", "to", "tword", "word",
};

// Synonyms keep separate positions, such as "e" at 5 and "z" at 29, so an index identifies a
// spelling rather than a distinct condition.
const char* const condition_names[CONDITION_SUFFIX_COUNT] = {
    "a",  "ae",  "b",  "be", "c",  "e",   "g",  "ge",  "l",  "le",
    "na", "nae", "nb", "nbe", "nc", "ne", "ng", "nge", "nl", "nle",
    "no", "np",  "ns", "nz", "o",  "p",   "pe", "po",  "s",  "z",
};
