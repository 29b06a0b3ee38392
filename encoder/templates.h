// The instruction template table: for every mnemonic, the operand shapes it
// accepts, the minimum processor level and the byte-code program that
// encodes it.  The rows live as text in encoder/templates/*.txt and are
// compiled into the constant tables declared here at build time.
#pragma once

#include <cstdint>

#include "frontend/mnemonics.h"
#include "core/operand_types.h"

using template_flags = uint32_t;
using code_string = const uint8_t*;

// Size flags: read by the matcher.
inline constexpr template_flags TF_SAME_SIZE = 0x00000001;
inline constexpr template_flags TF_SAME_SIZE2 = 0x00000002;
inline constexpr template_flags TF_SIZE8 = 0x00000004;
inline constexpr template_flags TF_SIZE16 = 0x00000008;
inline constexpr template_flags TF_SIZE32 = 0x00000010;
// Which operand the implied size applies to (0: all of them).
inline constexpr template_flags TF_SIZE_OPERAND = 0x00000060;
inline constexpr template_flags TF_AR0 = 0x00000020;
inline constexpr template_flags TF_AR1 = 0x00000040;
inline constexpr template_flags TF_AR2 = 0x00000060;
// 64-bit implied size, for memory slots of scalar-double and 64-bit
// partial loads (there is no 64-bit register slot to take it from).
inline constexpr template_flags TF_SIZE64 = 0x00000080;

// Instruction class: descriptive only.
inline constexpr template_flags TF_PRIV = 0x00000100;
inline constexpr template_flags TF_SMM = 0x00000200;
inline constexpr template_flags TF_PROT = 0x00000400;
inline constexpr template_flags TF_UNDOC = 0x00001000;
inline constexpr template_flags TF_FPU = 0x00002000;
inline constexpr template_flags TF_MMX = 0x00004000;
inline constexpr template_flags TF_3DNOW = 0x00008000;
inline constexpr template_flags TF_SSE = 0x00010000;
inline constexpr template_flags TF_SSE2 = 0x00020000;
inline constexpr template_flags TF_SSE3 = 0x00040000;
// 64-bit mode: a row never taken in BITS 64 (its opcode means something
// else there, or the form is gone); the rows of the long-mode table are
// taken in BITS 64 only.
inline constexpr template_flags TF_NOLONG = 0x00100000;
inline constexpr template_flags TF_CYRIX = 0x10000000;
inline constexpr template_flags TF_AMD = 0x20000000;

// Minimum processor level, a field: compare (flags & TF_LEVEL) with the
// current level word, which uses the same position.
inline constexpr template_flags TF_LEVEL = 0x0F000000;
inline constexpr int TF_LEVEL_SHIFT = 24;
inline constexpr template_flags TF_8086 = 0x00000000;
inline constexpr template_flags TF_186 = 0x01000000;
inline constexpr template_flags TF_286 = 0x02000000;
inline constexpr template_flags TF_386 = 0x03000000;
inline constexpr template_flags TF_486 = 0x04000000;
inline constexpr template_flags TF_PENT = 0x05000000;
inline constexpr template_flags TF_P6 = 0x06000000;
inline constexpr template_flags TF_KATMAI = 0x07000000;
inline constexpr template_flags TF_WILLAMETTE = 0x08000000;
inline constexpr template_flags TF_PRESCOTT = 0x09000000;
inline constexpr template_flags TF_X64 = 0x0A000000;
inline constexpr template_flags TF_IA64 = 0x0F000000;

struct instruction_template {
  int32_t opcode;         // mnemonic number; -1 closes a mnemonic's list
  int32_t operand_count;  // 0..3, must equal the parsed count
  operand_type operands[3];  // slots beyond operand_count are 0
  code_string code;          // byte-code program, ends at code 0
  template_flags flags;
};

// One flat table: each mnemonic's rows in match order, every list closed by
// a record with opcode -1 (a mnemonic without rows has only that record).
extern const instruction_template template_rows[];
extern const int template_rows_length;  // records, closing ones included

// Per mnemonic: index of its first row in template_rows and its row count
// (the closing record is template_rows[first + count]).
struct template_span {
  int32_t first;
  int32_t count;
};
extern const template_span template_index[MNEMONIC_COUNT];

// Per mnemonic: the start of its list, walked until opcode -1.
extern const instruction_template* const template_table[MNEMONIC_COUNT];

// Rows, closing ones excluded, the ten no-operand x87 forms (faddp ..
// fdivrp, fcomi .. fucomip) among them.
inline constexpr int TEMPLATE_COUNT = 1637;
inline constexpr int TEMPLATE_MNEMONIC_COUNT = 553;   // mnemonics with rows

// The rows of 64-bit mode, in their own table of the same shape, indexed by
// every mnemonic number (the long-mode mnemonics included).  In BITS 64 a
// mnemonic's long-mode rows are tried before its ordinary ones.
extern const instruction_template long_template_rows[];
extern const int long_template_rows_length;
extern const instruction_template* const long_template_table[MNEMONIC_ALL_COUNT];
extern const char* const long_template_origins[];

// Where each row came from ("file:line"), by position in template_rows
// (nullptr for closing records).  Linked only into tools and tests that
// report on rows: lives in the separate vekt_template_origins library.
extern const char* const template_origins[];

// ---------------------------------------------------------------------------
// Byte codes of a program (octal, as the rows write them).  "+n" codes take
// the operand number 0..2 (or the register/digit field) added to the base.

inline constexpr uint8_t BC_END = 0;
inline constexpr uint8_t BC_LITERAL = 01;       // 01..03: emit the next 1..3 bytes
inline constexpr uint8_t BC_POP_SEG86 = 04;     // pop es/cs/ss/ds: 07h 0Fh 17h 1Fh
inline constexpr uint8_t BC_POP_SEG386 = 05;    // second byte of pop fs/gs
inline constexpr uint8_t BC_PUSH_SEG86 = 06;    // push es/cs/ss/ds: 06h 0Eh 16h 1Eh
inline constexpr uint8_t BC_PUSH_SEG386 = 07;   // second byte of push fs/gs
inline constexpr uint8_t BC_REG_PLUS = 010;     // +n: next byte + register code of operand n
inline constexpr uint8_t BC_IMM_SBYTE = 014;    // +n
inline constexpr uint8_t BC_ZERO_BYTE = 017;
inline constexpr uint8_t BC_IMM_BYTE = 020;     // +n
inline constexpr uint8_t BC_IMM_UBYTE = 024;    // +n
inline constexpr uint8_t BC_IMM_WORD = 030;     // +n
inline constexpr uint8_t BC_IMM_WORD_DWORD = 034;  // +n: 2 or 4 by operand size or BITS
inline constexpr uint8_t BC_SEGMENT = 037;      // segment part of operand 0 (far)
inline constexpr uint8_t BC_IMM_DWORD = 040;    // +n
inline constexpr uint8_t BC_IMM_ADDR = 044;     // +n: 2 or 4 by address size or BITS
inline constexpr uint8_t BC_REL_BYTE = 050;     // +n
inline constexpr uint8_t BC_IMM_QWORD = 054;    // +n: 8 bytes (mov r64, imm64)
inline constexpr uint8_t BC_REL_WORD = 060;     // +n
inline constexpr uint8_t BC_REL_WORD_DWORD = 064;  // +n
inline constexpr uint8_t BC_REL_DWORD = 070;    // +n
inline constexpr uint8_t BC_EA_REG = 0100;      // + a*8 + b: EA of operand a, reg field of operand b
inline constexpr uint8_t BC_IMM_WORD_SB = 0130;    // +n: word or signed byte (16-bit rule)
inline constexpr uint8_t BC_OPCODE_WORD_SB = 0133; // +n: then 01 and an opcode byte; |02h if byte
inline constexpr uint8_t BC_IMM_DWORD_SB = 0140;   // +n: dword or signed byte (32-bit rule)
inline constexpr uint8_t BC_OPCODE_DWORD_SB = 0143;
inline constexpr uint8_t BC_EA_DIGIT = 0200;    // + a*8 + digit
inline constexpr uint8_t BC_ADDR_SIZE = 0300;   // +n: 67h when operand n's address size differs
inline constexpr uint8_t BC_ADDR16 = 0310;
inline constexpr uint8_t BC_ADDR32 = 0311;
inline constexpr uint8_t BC_LOOP_MARK = 0312;
inline constexpr uint8_t BC_OPER16 = 0320;
inline constexpr uint8_t BC_OPER32 = 0321;
inline constexpr uint8_t BC_NO_OPER_SIZE = 0322;
inline constexpr uint8_t BC_REX_W = 0324;       // operand size 64: REX.W
inline constexpr uint8_t BC_MOV_IMM64 = 0325;   // mov r64, imm: B8+r imm64 or C7 /0 imm32
inline constexpr uint8_t BC_CONDITION = 0330;   // next byte XOR the condition code
inline constexpr uint8_t BC_SSE_MARK = 0331;
inline constexpr uint8_t BC_STRING_CMP_MARK = 0332;
inline constexpr uint8_t BC_REP_PREFIX = 0333;  // F3h
inline constexpr uint8_t BC_RESERVE = 0340;     // +0/1/2: operand 0 times 1, 2, 4 bytes
inline constexpr uint8_t BC_SHORT_JCC = 0370;   // first code only
inline constexpr uint8_t BC_SHORT_JMP = 0371;   // first code only
inline constexpr uint8_t BC_JUMP_OVER = 0373;   // 03h in BITS 16, 05h in BITS 32

// Program bytes that follow a code as its argument, or -1 when the code is
// not a valid one.  Codes 0133-0135 and 0143-0145 carry "01 opcode".
constexpr int bc_argument_bytes(uint8_t c) {
  if (c >= 01 && c <= 03) return c;
  if (c >= 04 && c <= 07) return 0;
  if (c >= 010 && c <= 012) return 1;
  if (c >= 014 && c <= 017) return 0;
  if ((c >= 020 && c <= 022) || (c >= 024 && c <= 026)) return 0;
  if ((c >= 030 && c <= 032) || (c >= 034 && c <= 037)) return 0;
  if ((c >= 040 && c <= 042) || (c >= 044 && c <= 046)) return 0;
  if ((c >= 050 && c <= 052) || (c >= 060 && c <= 062)) return 0;
  if (c >= 054 && c <= 056) return 0;
  if ((c >= 064 && c <= 066) || (c >= 070 && c <= 072)) return 0;
  if (c >= 0100 && c <= 0127) return 0;
  if (c >= 0130 && c <= 0132) return 0;
  if (c >= 0133 && c <= 0135) return 2;
  if (c >= 0140 && c <= 0142) return 0;
  if (c >= 0143 && c <= 0145) return 2;
  if (c >= 0200 && c <= 0227) return 0;
  if (c >= 0300 && c <= 0302) return 0;
  if (c >= 0310 && c <= 0312) return 0;
  if (c >= 0320 && c <= 0322) return 0;
  if (c == 0324 || c == 0325) return 0;
  if (c == 0330) return 1;
  if (c >= 0331 && c <= 0333) return 0;
  if (c >= 0340 && c <= 0342) return 0;
  if (c == 0370 || c == 0371 || c == 0373) return 0;
  return -1;
}

// ---------------------------------------------------------------------------
// Conditions: index 0..29 is the suffix's position in the alphabetical list
// a, ae, b, be, c, e, g, ge, l, le, na, nae, nb, nbe, nc, ne, ng, nge, nl,
// nle, no, np, ns, nz, o, p, pe, po, s, z.
inline constexpr int CONDITION_COUNT = 30;
extern const uint8_t condition_table[CONDITION_COUNT];  // index -> 4-bit code

// Registers 1..80 in byte order of their names (index 0 unused): the 3-bit
// number put into opcode and ModRM fields, and the class word a register
// operand carries.
extern const uint8_t register_encoding[81];
extern const operand_type register_class_word[81];
