#include "frontend/keywords.h"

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

const char* register_name(int reg) {
  if (reg < 1 || reg > REGISTER_COUNT) return nullptr;
  return register_names[reg - 1];
}

operand_type register_class(int reg) {
  if (reg < 1 || reg > REGISTER_COUNT) return 0;
  return register_class_words[reg - 1];
}

int register_is_segment(int reg) {
  return (register_class(reg) & SEGREG_CLASS_BITS) == SEGREG_CLASS_BITS;
}

const char* const prefix_names[PREFIX_COUNT] = {
    "a16", "a32", "lock", "o16", "o32", "rep",
    "repe", "repne", "repnz", "repz", "times",
};

const char* const special_names[SPECIAL_COUNT] = {
    "byte", "dword", "far", "long", "near", "nosplit",
    "qword", "short", "strict", "to", "tword", "word",
};

const char* const condition_names[CONDITION_SUFFIX_COUNT] = {
    "a",  "ae",  "b",  "be", "c",  "e",   "g",  "ge",  "l",  "le",
    "na", "nae", "nb", "nbe", "nc", "ne", "ng", "nge", "nl", "nle",
    "no", "np",  "ns", "nz", "o",  "p",   "pe", "po",  "s",  "z",
};
