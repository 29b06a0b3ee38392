// Effective addresses: the ModRM byte, the optional SIB byte and the
// displacement of a register or memory operand, in 16- and 32-bit forms.
// The size counter and the generator both ask encode_address, so a counted
// address and an emitted one cannot differ.
#pragma once

#include <cstdint>

struct operand;
struct instruction;

struct ea_encoding {
  bool sib_present;
  int disp_bytes;  // 0, 1, 2 or 4
  int size;        // 1 + (1 if SIB) + disp_bytes
  uint8_t modrm;
  uint8_t sib;
  // 64-bit mode: the REX bits the address needs (X and B, REX_X | REX_B),
  // and whether the displacement counts from the end of the instruction.
  uint8_t rex;
  bool rip_relative;
  // Why encoding failed, when the reason is more than an unusable address.
  const char* failure;
};

inline constexpr uint8_t REX_B = 0x01;
inline constexpr uint8_t REX_X = 0x02;
inline constexpr uint8_t REX_R = 0x04;
inline constexpr uint8_t REX_W = 0x08;

// The 4-bit encoding number of any register (REX extends bit 3).
int register_full_code(int reg);

// Fills ea for operand op with rfield in the ModRM reg field (only its low
// three bits are used); bits is 16, 32 or 64; forward is the
// instruction's has_forward_ref (a forward value takes a full displacement,
// since its final size is not known yet).  Returns ea, or null when the
// operand cannot be encoded (nothing is reported here).
ea_encoding* encode_address(const operand* op, ea_encoding* ea, int bits,
                            int rfield, int forward);

// 1 when op's displacement value fits the sign-extended byte of mod 1:
// -128..127, in 16-bit addressing taken modulo 2^16 (the address wraps at
// 64 KB, so [bx+0FF80h] is [bx-80h]).
int byte_displacement_fits(const operand* op);

// 1 when a memory operand needs the 67h prefix in this mode.
int needs_address_prefix(const operand* op, int bits);

// 1 when operand index of ins may take a sign-extended byte form; width is
// 16 (value taken modulo 2^16, so 0FFFFh is -1) or 32.
int fits_signed_byte(const instruction* ins, int index, int width);
