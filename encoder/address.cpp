// ModRM/SIB encoding of effective addresses and the operand tests that
// depend on register identities (address-size prefix, signed-byte forms).

#include "encoder/address.h"

#include "core/corelib.h"
#include "core/settings.h"
#include "encoder/templates.h"
#include "frontend/keywords.h"
#include "frontend/parser.h"

// Turns a parsed register or memory operand into ModRM, SIB, REX bits and a displacement width,
// without emitting anything itself. encode_address drops the index when the scale is 0, then picks
// a path by mode and registers: encode64, encode32 or encode16, the first two meeting in
// encode_scaled once widths have been checked. On those paths displacement_mode chooses the
// displacement form and finish fills the result, after which callers add REX bits or the
// RIP-relative flag. The closing predicates answer related size questions from the same operand
// fields and must agree with the encoders about which registers count.
inline constexpr int EA_NO_REG = -1;

static bool present(int reg) { return reg > 0; }

static bool is_reg32(int reg) {
  switch (reg) {
    case R_EAX: case R_ECX: case R_EDX: case R_EBX:
    case R_ESP: case R_EBP: case R_ESI: case R_EDI:
      return true;
    default:
      return false;
  }
}

// Numbers from 1 to REGISTER_COUNT index the table directly; anything else goes to
// long_register_code. Address code calls this only after present() has ruled out the "no register"
// values.
int register_full_code(int reg) {
  if (reg >= 1 && reg <= REGISTER_COUNT) return register_encoding[reg];
  return long_register_code(reg);
}

// The r/m code of a register an r/m field can name (al..bh, ax..di,
// eax..edi, mm0..mm7, xmm0..xmm7 and the registers of 64-bit mode), with
// bit 3 for REX.B; or -1.
struct rm_code_table {
  int8_t code[REGISTER_COUNT + 1];
};

constexpr rm_code_table make_rm_codes() {
  constexpr int order8[] = {R_AL, R_CL, R_DL, R_BL, R_AH, R_CH, R_DH, R_BH};
  constexpr int order16[] = {R_AX, R_CX, R_DX, R_BX, R_SP, R_BP, R_SI, R_DI};
  constexpr int order32[] = {R_EAX, R_ECX, R_EDX, R_EBX,
                             R_ESP, R_EBP, R_ESI, R_EDI};
  rm_code_table t{};
  // Registers that no loop below names keep -1, which encode_address turns into a null result.
  for (int8_t& c : t.code) c = -1;
  // The code is the distance from the first register of the bank, so this relies on the register
  // numbers being consecutive.
  for (int reg = R_XMM7; reg >= R_XMM0; reg--) t.code[reg] = static_cast<int8_t>(reg - R_XMM0);
  for (int reg = R_MM7; reg >= R_MM0; reg--) t.code[reg] = static_cast<int8_t>(reg - R_MM0);
  // The first of the lists to name a register gives its code.
  for (int i = 7; i >= 0; i--) {
    t.code[order32[i]] = static_cast<int8_t>(i);
    t.code[order16[i]] = static_cast<int8_t>(i);
    t.code[order8[i]] = static_cast<int8_t>(i);
  }
  return t;
}
constexpr rm_code_table rm_codes = make_rm_codes();

// Slot 0 of the table also holds -1, so an absent register is refused rather than read as code 0,
// which is eax.
static int rm_register_code(int reg) {
  if (reg >= 0 && reg <= REGISTER_COUNT) return rm_codes.code[reg];
  if (reg > REGISTER_COUNT && (long_register_class(reg) & OT_RM))
    return long_register_code(reg);
  return -1;
}

static bool is_stack_pointer(int reg) { return reg == R_ESP || reg == R_RSP; }

// Base and index field codes, bit 3 included.
static int address_code(int reg) { return register_full_code(reg); }

static bool is_reg16_address(int reg) {
  return reg == R_BX || reg == R_BP || reg == R_SI || reg == R_DI;
}

// The displacement as the address size sees it: a 32-bit address wraps at
// 4 GB, so [eax+0FFFFFFFFh] is [eax-1] also where values have 64 bits.
static int64_t displacement_value(const operand* op) {
  const int b = op->base_reg;
  // A zero scale means the index field is not in use, whatever it holds, so it must not influence
  // the address width.
  const int i = op->scale != 0 ? op->index_reg : EA_NO_REG;
  if ((present(b) && register_is_gpr32(b)) || (present(i) && register_is_gpr32(i)))
    return static_cast<int32_t>(static_cast<uint32_t>(op->offset));
  return op->offset;
}

// mod field for a displacement: 0 none, 1 a byte, 2 the full width.
static int displacement_mode(const operand* op, int forward, bool base_needs_disp) {
  const int64_t value = displacement_value(op);
  const bool has_seg = op->segment != NO_SEG;
  // A zero offset alone is not enough to omit the displacement: a segment-relative or forward
  // value is unknown yet, and a base such as ebp has no form without one. [ebp] therefore falls
  // through to mode 1 with a zero byte.
  if (value == 0 && !has_seg && !forward &&
      !(op->ea_flags & (EAM_DISP8 | EAM_DISPFULL)) && !base_needs_disp) {
    return 0;
  }
  // Tested before the range and forward checks, so an explicit byte displacement wins over them.
  if (op->ea_flags & EAM_DISP8) return 1;
  if (value < -128 || value > 127 || has_seg || forward ||
      (op->ea_flags & EAM_DISPFULL)) {
    return 2;
  }
  return 1;
}

static ea_encoding* finish(ea_encoding* ea, int mod, int rfield, int rm,
                    int disp_bytes, bool sib, int sib_byte) {
  // Only the low three bits of each register code fit; the fourth must travel in REX. Mod 1,
  // rfield 2 and rm 3 give 01 010 011, or 53h.
  ea->modrm = static_cast<uint8_t>(mod << 6 | (rfield & 7) << 3 | (rm & 7));
  ea->sib_present = sib;
  ea->sib = static_cast<uint8_t>(sib ? sib_byte : 0);
  ea->disp_bytes = disp_bytes;
  ea->size = 1 + (sib ? 1 : 0) + disp_bytes;
  // Resets the REX bits and the RIP flag, so callers must set theirs after finish, not before.
  ea->rex = 0;
  ea->rip_relative = false;
  ea->failure = nullptr;
  return ea;
}

// The 32-bit form, and the 64-bit one, whose registers differ only in
// number: the stack pointer cannot be an index, a base with r/m code 4 needs
// a SIB byte and one with code 5 a displacement.
static ea_encoding* encode_scaled(const operand* op, ea_encoding* ea,
                                  int rfield, int forward, int b, int i,
                                  int s) {
  const int hint = op->hint_base;
  const int kind = op->hint_kind;
  const bool nosplit = (op->ea_flags & EAM_NOSPLIT) != 0;

  // The evaluator's hint can reverse which of two registers is the base.
  if (s == 1 && present(b) && present(i) && b != i) {
    if ((hint == b && kind == 2) || (hint == i && kind == 1)) {
      const int t = b;
      b = i;
      i = t;
    }
  }
  // Folding equal registers adds one to the scale, so [eax+eax*4] becomes eax*5 here and is split
  // back into base plus index*4 below.
  if (present(b) && b == i) {  // [eax+eax] is [eax*2]
    b = EA_NO_REG;
    s++;
  }
  // A lone unscaled index is cheaper as a base, since it then needs no SIB byte or forced
  // displacement. A kind 2 hint on that register keeps it an index.
  if (!present(b) && s == 1 && !(hint == i && kind == 2)) {
    b = i;
    i = EA_NO_REG;
  }
  // An index without a base costs a 32-bit displacement; splitting off a
  // base ([eax*2] as [eax+eax]) avoids it.
  if (!present(b) && present(i) &&
      ((s == 2 && !is_stack_pointer(i) && !nosplit) || s == 3 || s == 5 ||
       s == 9)) {
    b = i;
    s--;
  }
  // With nosplit a lone base is turned into an index of scale 1, which forces the SIB form with a
  // 32-bit displacement. The stack pointer is left out because it cannot be an index.
  if (!present(i) && present(b) && !is_stack_pointer(b) && nosplit) {
    i = b;
    s = 1;
    b = EA_NO_REG;
  }
  // [eax+esp] is still encodable as [esp+eax]; at any larger scale the swap would change the
  // address, so the next test rejects it.
  if (s == 1 && is_stack_pointer(i)) {  // esp cannot be an index
    const int t = b;
    b = i;
    i = t;
  }
  if (is_stack_pointer(i)) return nullptr;
  // The scale matters only if an index survived the rewriting above.
  if (s != 1 && s != 2 && s != 4 && s != 8) {
    if (present(i)) return nullptr;
  }

  // In a SIB byte, base code 5 under mod 0 means no base and a disp32, hence the 5 for an absent
  // base.
  const int b_code = present(b) ? address_code(b) : 5;
  const uint8_t rex_b = present(b) && (b_code & 8) ? REX_B : 0;
  const bool base_needs_disp = present(b) && (b_code & 7) == 5;
  // Base codes whose low bits are 4 collide with the r/m value announcing a SIB byte, so they go
  // on to the SIB path even without an index.
  if (!present(i) && (!present(b) || (b_code & 7) != 4)) {
    if (!present(b)) return finish(ea, 0, rfield, 5, 4, false, 0);
    const int mod = displacement_mode(op, forward, base_needs_disp);
    finish(ea, mod, rfield, b_code, mod == 0 ? 0 : mod == 1 ? 1 : 4, false, 0);
    ea->rex = rex_b;
    return ea;
  }

  // Index code 4 without REX.X means no index. For [ebx+esi*4+10h] the codes are scale 2, index 6
  // and base 3, giving a SIB byte of 0B3h and a size of 3.
  int index_code = 4;
  int scale_code = 0;
  if (present(i)) {
    index_code = address_code(i);
    scale_code = s == 1 ? 0 : s == 2 ? 1 : s == 4 ? 2 : 3;
  }
  const uint8_t rex = rex_b | (index_code & 8 ? REX_X : 0);
  const int sib = scale_code << 6 | (index_code & 7) << 3 | (b_code & 7);
  // Without a base, mod must stay 0 and the displacement takes four bytes however small its value.
  if (!present(b)) {
    finish(ea, 0, rfield, 4, 4, true, sib);
  } else {
    const int mod = displacement_mode(op, forward, base_needs_disp);
    finish(ea, mod, rfield, 4, mod == 0 ? 0 : mod == 1 ? 1 : 4, true, sib);
  }
  ea->rex = rex;
  return ea;
}

// Rejects a 32-bit register paired with one of another width, and a 16-bit size override that
// contradicts the registers.
static ea_encoding* encode32(const operand* op, ea_encoding* ea, int rfield,
                      int forward, int b, int i, int s) {
  if ((present(b) && !is_reg32(b)) || (present(i) && !is_reg32(i)) ||
      op->addr_size == 16) {
    return nullptr;
  }
  return encode_scaled(op, ea, rfield, forward, b, i, s);
}

static int address_register_width(int reg) {
  if (register_is_gpr64(reg)) return 64;
  if (register_is_gpr32(reg)) return 32;
  // ax, cx, dx and sp cannot form 16-bit addresses, but they count as 16 wide so that 64-bit mode
  // gives the specific failure text for them.
  if (is_reg16_address(reg) || reg == R_AX || reg == R_CX || reg == R_DX ||
      reg == R_SP)
    return 16;
  return 0;
}

static const char* const NO_16BIT_ADDRESSING =
    "16-bit addressing is not supported in 64-bit mode";

// 64-bit mode: 64-bit registers, 32-bit ones (with 67h), RIP-relative.
static ea_encoding* encode64(const operand* op, ea_encoding* ea, int rfield,
                             int forward, int b, int i, int s) {
  ea->failure = nullptr;
  if (op->addr_size == 16) {
    ea->failure = NO_16BIT_ADDRESSING;
    return nullptr;
  }
  if (!present(b) && !present(i)) {
    if (op->addr_size == 64) return nullptr;  // only mov's moffs forms
    if (op->ea_flags & EAM_REL) {
      finish(ea, 0, rfield, 5, 4, false, 0);
      ea->rip_relative = true;
      return ea;
    }
    // Absolute: mod 00 r/m 101 would be RIP-relative, so a SIB byte with
    // neither base nor index says "disp32".
    return finish(ea, 0, rfield, 4, 4, true, 0x25);
  }
  // RIP is accepted only as the sole base: it has no index form, and a 32-bit address override is
  // refused.
  if (b == R_RIP || i == R_RIP) {
    if (b != R_RIP || present(i) || op->addr_size == 32) return nullptr;
    finish(ea, 0, rfield, 5, 4, false, 0);
    ea->rip_relative = true;
    return ea;
  }
  const int wb = present(b) ? address_register_width(b) : 0;
  const int wi = present(i) ? address_register_width(i) : 0;
  if (wb == 16 || wi == 16) {
    ea->failure = NO_16BIT_ADDRESSING;
    return nullptr;
  }
  // The base sets the width if it has one, otherwise the index does. Mixtures such as [rax+ecx]
  // fail, as does an address-size override that disagrees.
  const int width = wb ? wb : wi;
  if ((present(b) && wb != width) || (present(i) && wi != width) ||
      (op->addr_size && op->addr_size != width)) {
    return nullptr;
  }
  return encode_scaled(op, ea, rfield, forward, b, i, s);
}

static ea_encoding* encode16(const operand* op, ea_encoding* ea, int rfield,
                      int forward, int b, int i, int s) {
  if ((present(b) && !is_reg16_address(b)) ||
      (present(i) && !is_reg16_address(i)) || op->addr_size == 32) {
    return nullptr;
  }
  // 16-bit addressing has no SIB byte, so an index cannot be scaled.
  if (present(i) && s != 1) return nullptr;
  if (!present(b)) {
    b = i;
    i = EA_NO_REG;
  }
  // Moves si or di into the index role so that the pair tests below see one order: [si+bx] becomes
  // [bx+si].
  if ((b == R_SI || b == R_DI) && present(i)) {
    const int t = b;
    b = i;
    i = t;
  }
  if (b == i) return nullptr;
  // Leaves only bx or bp combined with si or di; [bx+bp] and [si+di] have no encoding.
  if (present(i) &&
      (i == R_BX || i == R_BP || b == R_SI || b == R_DI)) {
    return nullptr;
  }
  int rm;
  if (present(i)) {
    // [bp+di] gives 2 + 1 = 3.
    rm = (b == R_BX ? 0 : 2) + (i == R_SI ? 0 : 1);
  } else {
    rm = b == R_SI ? 4 : b == R_DI ? 5 : b == R_BP ? 6 : 7;
  }
  // bp alone has r/m 6, which under mod 0 means a bare disp16, so it needs a displacement. The
  // mode doubles as the byte count in finish because a full 16-bit displacement is two bytes.
  const int mod = displacement_mode(op, forward, b == R_BP && !present(i));
  return finish(ea, mod, rfield, rm, mod, false, 0);
}

ea_encoding* encode_address(const operand* op, ea_encoding* ea, int bits,
                            int rfield, int forward) {
  ea->failure = nullptr;
  if (op->type & OT_REG) {
    const int code = rm_register_code(op->base_reg);
    if (code < 0) return nullptr;
    finish(ea, 3, rfield, code, 0, false, 0);
    ea->rex = code & 8 ? REX_B : 0;
    return ea;
  }
  if (!(op->type & OT_MEM)) return nullptr;

  const int b = present(op->base_reg) ? op->base_reg : EA_NO_REG;
  const int i =
      present(op->index_reg) && op->scale != 0 ? op->index_reg : EA_NO_REG;
  if (bits == 64) return encode64(op, ea, rfield, forward, b, i, op->scale);
  if (!present(b) && !present(i)) {
    // With no registers to show the address width, the override decides, then the mode.
    const int size = op->addr_size ? op->addr_size : bits;
    if (size == 32) return finish(ea, 0, rfield, 5, 4, false, 0);
    return finish(ea, 0, rfield, 6, 2, false, 0);
  }
  // One 32-bit register is enough to choose this path; a mixed pair such as [eax+bx] is then
  // refused by encode32.
  if (is_reg32(b) || is_reg32(i)) {
    return encode32(op, ea, rfield, forward, b, i, op->scale);
  }
  return encode16(op, ea, rfield, forward, b, i, op->scale);
}

int byte_displacement_fits(const operand* op) {
  const int b = op->base_reg;
  const int i = op->scale != 0 ? op->index_reg : EA_NO_REG;
  int64_t value = displacement_value(op);
  if (address_register_width(b) == 16 || address_register_width(i) == 16)
    value = static_cast<int16_t>(static_cast<uint16_t>(value));
  return value >= -128 && value <= 127;
}

int needs_address_prefix(const operand* op, int bits) {
  if (!(op->type & OT_MEM) || !(op->type & OT_RM)) return 0;
  const int b = op->base_reg;
  const int i = op->scale != 0 ? op->index_reg : EA_NO_REG;
  if (bits == 64) {
    // Without registers 64-bit mode defaults to 64-bit addressing, so only an explicit 32-bit
    // override costs a prefix.
    if (!present(b) && !present(i)) return op->addr_size == 32;
    return register_is_gpr32(b) || register_is_gpr32(i);
  }
  if (!present(b) && !present(i)) {
    return op->addr_size != 0 && op->addr_size != bits;
  }
  // Registers alone decide here; an override that contradicts them is refused by the encoders.
  if (is_reg32(b) || is_reg32(i)) return bits == 16;
  return bits == 32;
}

int fits_signed_byte(const instruction* ins, int index, int width) {
  const operand* op = &ins->operands[index];
  if (settings.optimize_level < 0) return 0;
  if (op->type & OT_STRICT) return 0;
  // A value relative to a segment or to WRT is not final until linking, so its present offset
  // proves nothing about its size.
  if (op->wrt != NO_SEG || op->segment != NO_SEG) return 0;
  if (ins->has_forward_ref && op->operand_flags != 0) return 0;
  int64_t value = op->offset;
  // At width 16, 0FFF0h becomes -16 and fits, while 0FF7Fh becomes -129 and does not.
  if (width == 16) value = static_cast<int16_t>(static_cast<uint16_t>(value));
  return value >= -128 && value <= 127;
}
