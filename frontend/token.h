// The token record shared by the scanner, the evaluator, the parser and the
// preprocessor's token supplier.  Kind values are fixed: the preprocessor
// produces the same ones.
#pragma once

#include <cstdint>

inline constexpr int TK_NONE = -1;
inline constexpr int TK_END = 0;
// 1..255: the character itself
inline constexpr int TK_NAME = 256;
inline constexpr int TK_NUMBER = 257;
inline constexpr int TK_REGISTER = 258;
inline constexpr int TK_MNEMONIC = 259;
inline constexpr int TK_BAD_NUMBER = 260;
inline constexpr int TK_HERE = 261;
inline constexpr int TK_SECTION_START = 262;
inline constexpr int TK_SPECIAL = 263;
inline constexpr int TK_PREFIX = 264;
inline constexpr int TK_SHL = 265;
inline constexpr int TK_SHR = 266;
inline constexpr int TK_SDIV = 267;
inline constexpr int TK_SMOD = 268;
inline constexpr int TK_GE = 269;
inline constexpr int TK_LE = 270;
inline constexpr int TK_NE = 271;
inline constexpr int TK_LOG_AND = 272;
inline constexpr int TK_LOG_OR = 273;
inline constexpr int TK_LOG_XOR = 274;
inline constexpr int TK_SEG = 275;
inline constexpr int TK_WRT = 276;
inline constexpr int TK_FLOAT = 277;

struct token {
  int type = TK_NONE;
  int64_t value = 0;
  int aux = 0;
  char* text = nullptr;
};
