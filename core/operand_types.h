// The operand type word: describes both a parsed operand and what a template
// slot accepts.  The low byte is the size byte, compared as a whole.
#pragma once

#include <cstdint>

using operand_type = uint32_t;

inline constexpr operand_type OT_SIZE8 = 0x00000001;
inline constexpr operand_type OT_SIZE16 = 0x00000002;
inline constexpr operand_type OT_SIZE32 = 0x00000004;
inline constexpr operand_type OT_SIZE64 = 0x00000008;
inline constexpr operand_type OT_SIZE80 = 0x00000010;
inline constexpr operand_type OT_FAR = 0x00000020;
inline constexpr operand_type OT_NEAR = 0x00000040;
inline constexpr operand_type OT_SHORT = 0x00000080;
inline constexpr operand_type OT_SIZE_MASK = 0x000000FF;
inline constexpr operand_type OT_TO = 0x00000100;
inline constexpr operand_type OT_COLON = 0x00000200;
inline constexpr operand_type OT_STRICT = 0x00000400;
inline constexpr operand_type OT_FPU_TOP = 0x00000800;
inline constexpr operand_type OT_REG = 0x00001000;
inline constexpr operand_type OT_IMM = 0x00002000;
inline constexpr operand_type OT_MEM = 0x00004000;
inline constexpr operand_type OT_ACC = 0x00010000;
inline constexpr operand_type OT_COUNT = 0x00020000;
inline constexpr operand_type OT_DATA = 0x00040000;
inline constexpr operand_type OT_SEGREG = 0x00080000;
inline constexpr operand_type OT_SPECREG = 0x00100000;
inline constexpr operand_type OT_RM = 0x00200000;
inline constexpr operand_type OT_ABSMEM = 0x00400000;
inline constexpr operand_type OT_ONE = 0x00800000;
inline constexpr operand_type OT_SBYTE = 0x40000000;
// A 64-bit general register.  MMX registers carry the same size and class
// bits, so this mark is what keeps the two apart: a register slot accepts a
// register only when both agree on it (the matcher's rule).
inline constexpr operand_type OT_GPR64 = 0x00008000;

// Sub-class bits 24-29, read by class.
inline constexpr operand_type OT_FPUREG = 0x01000000;  // without OT_REG
inline constexpr operand_type OT_SREG_CS = 0x01000000;
inline constexpr operand_type OT_SREG_86 = 0x02000000;   // ds es ss
inline constexpr operand_type OT_SREG_386 = 0x04000000;  // fs gs
inline constexpr operand_type OT_SREG_67 = 0x08000000;   // segr6 segr7
inline constexpr operand_type OT_SPEC_CR = 0x08000000;
inline constexpr operand_type OT_SPEC_DR = 0x10000000;
inline constexpr operand_type OT_SPEC_TR = 0x20000000;

// Class words in the short notation of the template rows.
inline constexpr operand_type OT_R8 = 0x00201001;
inline constexpr operand_type OT_R16 = 0x00201002;
inline constexpr operand_type OT_R32 = 0x00201004;
inline constexpr operand_type OT_REG_AL = 0x00211001;
inline constexpr operand_type OT_REG_AX = 0x00211002;
inline constexpr operand_type OT_REG_EAX = 0x00211004;
inline constexpr operand_type OT_REG_CL = 0x00221001;
inline constexpr operand_type OT_REG_CX = 0x00221002;
inline constexpr operand_type OT_REG_ECX = 0x00221004;
inline constexpr operand_type OT_REG_DL = 0x00241001;
inline constexpr operand_type OT_REG_DX = 0x00241002;
inline constexpr operand_type OT_REG_EDX = 0x00241004;
inline constexpr operand_type OT_MMXREG = 0x00201008;
inline constexpr operand_type OT_XMMREG = 0x00201010;
inline constexpr operand_type OT_REG_SREG = 0x00081002;
inline constexpr operand_type OT_REG_CS = 0x01081002;
inline constexpr operand_type OT_REG_DESS = 0x02081002;
inline constexpr operand_type OT_REG_FSGS = 0x04081002;
inline constexpr operand_type OT_REG_SEG67 = 0x08081002;
inline constexpr operand_type OT_REG_CREG = 0x08101004;
inline constexpr operand_type OT_REG_DREG = 0x10101004;
inline constexpr operand_type OT_REG_TREG = 0x20101004;
inline constexpr operand_type OT_FPU0 = 0x01000800;
inline constexpr operand_type OT_MEMORY = 0x00204000;
inline constexpr operand_type OT_RM8 = 0x00200001;
inline constexpr operand_type OT_RM16 = 0x00200002;
inline constexpr operand_type OT_RM32 = 0x00200004;
inline constexpr operand_type OT_MEM_OFFS = 0x00604000;
inline constexpr operand_type OT_UNITY = 0x00802000;
inline constexpr operand_type OT_SBYTE_IMM = 0x40002000;
// 64-bit mode classes.
inline constexpr operand_type OT_R64 = 0x00209008;
inline constexpr operand_type OT_REG_RAX = 0x00219008;
inline constexpr operand_type OT_REG_RCX = 0x00229008;
inline constexpr operand_type OT_REG_RDX = 0x00249008;
inline constexpr operand_type OT_RM64 = 0x00208008;
