// Mnemonic numbers: a mnemonic's number is its position in the fixed list,
// 560 names in byte order followed by the condition families cmov, j, set.
#pragma once

inline constexpr int MNEMONIC_COUNT = 563;
inline constexpr int MNEMONIC_PLAIN_COUNT = 560;  // searchable by name

extern const char* const mnemonic_names[MNEMONIC_COUNT];

// Mnemonics of 64-bit mode follow, in byte order, numbered from
// MNEMONIC_COUNT; the scanner knows them only in BITS 64.
inline constexpr int MNEMONIC_LONG_COUNT = 18;
inline constexpr int MNEMONIC_ALL_COUNT = MNEMONIC_COUNT + MNEMONIC_LONG_COUNT;
extern const char* const long_mnemonic_names[MNEMONIC_LONG_COUNT];
// The name of any mnemonic number, or null.
const char* mnemonic_name(int mnemonic);

// Numbers used by name elsewhere.
inline constexpr int I_DB = 106;
inline constexpr int I_DD = 107;
inline constexpr int I_DQ = 114;
inline constexpr int I_DT = 115;
inline constexpr int I_DW = 116;
inline constexpr int I_INCBIN = 233;
inline constexpr int I_RESB = 472;
inline constexpr int I_RESD = 473;
inline constexpr int I_RESQ = 474;
inline constexpr int I_REST = 475;
inline constexpr int I_RESW = 476;
inline constexpr int I_JMP = 250;
inline constexpr int I_PUSH = 456;
inline constexpr int I_CALL = 26;
inline constexpr int I_EQU = 119;
inline constexpr int I_CMOV = 560;
inline constexpr int I_J = 561;
inline constexpr int I_SET = 562;
