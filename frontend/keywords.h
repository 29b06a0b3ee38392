// Keyword tables of the scanner: registers with their class words, prefixes,
// size and modifier words and the condition suffixes.  Every name table is
// sorted in byte order for name_search.
#pragma once

#include "core/operand_types.h"

// Registers are numbered from 1 in the byte order of their names.
inline constexpr int REGISTER_COUNT = 80;
inline constexpr int R_AH = 1;
inline constexpr int R_AL = 2;
inline constexpr int R_AX = 3;
inline constexpr int R_BH = 4;
inline constexpr int R_BL = 5;
inline constexpr int R_BP = 6;
inline constexpr int R_BX = 7;
inline constexpr int R_CH = 8;
inline constexpr int R_CL = 9;
inline constexpr int R_CR0 = 10;
inline constexpr int R_CR1 = 11;
inline constexpr int R_CR2 = 12;
inline constexpr int R_CR3 = 13;
inline constexpr int R_CR4 = 14;
inline constexpr int R_CR5 = 15;
inline constexpr int R_CR6 = 16;
inline constexpr int R_CR7 = 17;
inline constexpr int R_CS = 18;
inline constexpr int R_CX = 19;
inline constexpr int R_DH = 20;
inline constexpr int R_DI = 21;
inline constexpr int R_DL = 22;
inline constexpr int R_DR0 = 23;
inline constexpr int R_DR1 = 24;
inline constexpr int R_DR2 = 25;
inline constexpr int R_DR3 = 26;
inline constexpr int R_DR4 = 27;
inline constexpr int R_DR5 = 28;
inline constexpr int R_DR6 = 29;
inline constexpr int R_DR7 = 30;
inline constexpr int R_DS = 31;
inline constexpr int R_DX = 32;
inline constexpr int R_EAX = 33;
inline constexpr int R_EBP = 34;
inline constexpr int R_EBX = 35;
inline constexpr int R_ECX = 36;
inline constexpr int R_EDI = 37;
inline constexpr int R_EDX = 38;
inline constexpr int R_ES = 39;
inline constexpr int R_ESI = 40;
inline constexpr int R_ESP = 41;
inline constexpr int R_FS = 42;
inline constexpr int R_GS = 43;
inline constexpr int R_MM0 = 44;
inline constexpr int R_MM1 = 45;
inline constexpr int R_MM2 = 46;
inline constexpr int R_MM3 = 47;
inline constexpr int R_MM4 = 48;
inline constexpr int R_MM5 = 49;
inline constexpr int R_MM6 = 50;
inline constexpr int R_MM7 = 51;
inline constexpr int R_SEGR6 = 52;
inline constexpr int R_SEGR7 = 53;
inline constexpr int R_SI = 54;
inline constexpr int R_SP = 55;
inline constexpr int R_SS = 56;
inline constexpr int R_ST0 = 57;
inline constexpr int R_ST1 = 58;
inline constexpr int R_ST2 = 59;
inline constexpr int R_ST3 = 60;
inline constexpr int R_ST4 = 61;
inline constexpr int R_ST5 = 62;
inline constexpr int R_ST6 = 63;
inline constexpr int R_ST7 = 64;
inline constexpr int R_TR0 = 65;
inline constexpr int R_TR1 = 66;
inline constexpr int R_TR2 = 67;
inline constexpr int R_TR3 = 68;
inline constexpr int R_TR4 = 69;
inline constexpr int R_TR5 = 70;
inline constexpr int R_TR6 = 71;
inline constexpr int R_TR7 = 72;
inline constexpr int R_XMM0 = 73;
inline constexpr int R_XMM1 = 74;
inline constexpr int R_XMM2 = 75;
inline constexpr int R_XMM3 = 76;
inline constexpr int R_XMM4 = 77;
inline constexpr int R_XMM5 = 78;
inline constexpr int R_XMM6 = 79;
inline constexpr int R_XMM7 = 80;

// Indexed by register number - 1.
extern const char* const register_names[REGISTER_COUNT];
// Name and operand class word of a register number; null / 0 outside 1..80.
const char* register_name(int reg);
operand_type register_class(int reg);

// Registers of 64-bit mode.  The scanner knows their names only in BITS 64,
// so older sources keep these words as ordinary names.  Those that may serve
// in an address are numbered where the evaluator's register terms reach
// (after the prefix codes, below TERM_UNKNOWN); the others are only ever a
// whole operand and are numbered from LONG_OPERAND_FIRST.
inline constexpr int R_RAX = 92;  // rax rcx rdx rbx rsp rbp rsi rdi: 92..99
inline constexpr int R_RCX = 93;
inline constexpr int R_RDX = 94;
inline constexpr int R_RBX = 95;
inline constexpr int R_RSP = 96;
inline constexpr int R_RBP = 97;
inline constexpr int R_RSI = 98;
inline constexpr int R_RDI = 99;
inline constexpr int R_R8 = 100;    // r8..r15: 100..107
inline constexpr int R_R15 = 107;
inline constexpr int R_R8D = 108;   // r8d..r15d: 108..115
inline constexpr int R_R15D = 115;
inline constexpr int R_RIP = 116;   // only inside an address
inline constexpr int LONG_OPERAND_FIRST = 200;
inline constexpr int R_R8W = 200;   // r8w..r15w: 200..207
inline constexpr int R_R8B = 208;   // r8b..r15b (also r8l..r15l): 208..215
inline constexpr int R_SPL = 216;   // spl bpl sil dil: 216..219
inline constexpr int R_BPL = 217;
inline constexpr int R_SIL = 218;
inline constexpr int R_DIL = 219;
inline constexpr int R_XMM8 = 220;  // xmm8..xmm15: 220..227
inline constexpr int R_XMM15 = 227;
inline constexpr int R_CR8 = 228;
inline constexpr int LONG_OPERAND_LAST = 228;

// Name (null when reg is no 64-bit-mode register) and class word.
const char* long_register_name(int reg);
operand_type long_register_class(int reg);
// The 4-bit encoding number of a 64-bit-mode register (bit 3 goes into a
// REX bit); 0 for any other number.
int long_register_code(int reg);
// 1 for spl, bpl, sil, dil: byte registers that exist only with a REX prefix.
int register_needs_rex(int reg);
// 1 for ah, ch, dh, bh: not encodable in an instruction with a REX prefix.
int register_is_high_byte(int reg);
// 1 for a 64-bit general register (rax..r15).
int register_is_gpr64(int reg);
// 1 for eax..edi and r8d..r15d.
int register_is_gpr32(int reg);

// Every 64-bit-mode register name with its number, for the scanner; r8l..r15l
// are spellings of r8b..r15b.
struct long_register_word {
  const char* name;
  int reg;
};
extern const long_register_word long_register_words[];
extern const int long_register_word_count;

// What the scanner and the line parser need to know of the current mode;
// the pass loop sets it before every line.
struct frontend_mode_state {
  bool long_mode = false;    // BITS 64: the 64-bit register and mnemonic names
  bool default_rel = false;  // DEFAULT REL
};
extern frontend_mode_state frontend_mode;
void frontend_mode_reset();

// Prefix codes continue the register numbering; "times" is one of them.
inline constexpr int PREFIX_FIRST = 81;
inline constexpr int PREFIX_COUNT = 11;
inline constexpr int P_A16 = 81;
inline constexpr int P_A32 = 82;
inline constexpr int P_LOCK = 83;
inline constexpr int P_O16 = 84;
inline constexpr int P_O32 = 85;
inline constexpr int P_REP = 86;
inline constexpr int P_REPE = 87;
inline constexpr int P_REPNE = 88;
inline constexpr int P_REPNZ = 89;
inline constexpr int P_REPZ = 90;
inline constexpr int P_TIMES = 91;
// o64 (REX.W as a prefix word) exists in BITS 64 only, so it lies outside
// the table above and every older source keeps the word as a name.
inline constexpr int P_O64 = 117;
// Indexed by prefix code - PREFIX_FIRST.
extern const char* const prefix_names[PREFIX_COUNT];

// Size and modifier words (value of a TK_SPECIAL token).
inline constexpr int SPECIAL_COUNT = 12;
inline constexpr int S_BYTE = 0;
inline constexpr int S_DWORD = 1;
inline constexpr int S_FAR = 2;
inline constexpr int S_LONG = 3;
inline constexpr int S_NEAR = 4;
inline constexpr int S_NOSPLIT = 5;
inline constexpr int S_QWORD = 6;
inline constexpr int S_SHORT = 7;
inline constexpr int S_STRICT = 8;
inline constexpr int S_TO = 9;
inline constexpr int S_TWORD = 10;
inline constexpr int S_WORD = 11;
extern const char* const special_names[SPECIAL_COUNT];
// Address words of 64-bit mode, [rel x] and [abs x]: TK_SPECIAL values past
// the list above, recognised in BITS 64 only.
inline constexpr int S_ABS = 12;
inline constexpr int S_REL = 13;

// Condition suffixes; the position is the condition index of a conditional
// mnemonic (the encoder maps it to the x86 condition code).
inline constexpr int CONDITION_SUFFIX_COUNT = 30;
extern const char* const condition_names[CONDITION_SUFFIX_COUNT];

// A segment register's class word holds these bits.
inline constexpr operand_type SEGREG_CLASS_BITS = 0x00081002;
// 1 for cs, ds, es, fs, gs, ss, segr6 and segr7.
int register_is_segment(int reg);
