// Effective-address encoding, the 67h decision and the signed-byte test.
// Expected ModRM/SIB bytes come from the 16- and 32-bit addressing-form
// tables of the Intel manuals (ModRM tables 2-1 and 2-2, SIB table 2-3).

#include <gtest/gtest.h>

#include "encoder/address.h"
#include "encoder_fixture.h"
#include "frontend/keywords.h"

// Checks address encoding by table: a row pairs an operand and a mode with the exact ModRM, SIB
// and displacement size it must give. The small helpers derive operands from the fixture's
// builders, ea_cases gathers the 16- and 32-bit rows, and the Forms test runs them through
// encode_address. The remaining tests hold tables of their own for the address-size prefix, the
// signed-byte immediate rule and 64-bit mode. A row's name goes into the failure trace, so it
// should stay distinctive. Where ok is false the encoder must return null, and the expected bytes
// in that row are not compared.
struct ea_case {
  const char* name;
  operand op;
  int bits;
  int rfield;
  int forward;
  bool ok;
  int modrm;
  int sib;  // -1: no SIB byte
  int disp_bytes;
};

// Takes the operand by value, so the caller's operand is untouched and the helpers can be nested
// in one table row. The flags are assigned, not merged: a row that needs two flags has to pass
// them together in one call.
static operand with_flags(operand op, int ea_flags) {
  op.ea_flags = ea_flags;
  return op;
}

// Stands for an explicit address size on the operand. An absolute address obeys it over the mode,
// so 0x1234 with size 16 in 32-bit mode gets the 16-bit form with two displacement bytes. With
// registers it has to agree with them: bx with size 32 must fail to encode.
static operand with_addr_size(operand op, int size) {
  op.addr_size = size;
  return op;
}

// Names one register and what is wanted of it: in the rows kind 1 asks for reg to be the base and
// kind 2 for it not to be. For eax+ebx, "ebx is base" and "eax is not base" both give SIB 0x03
// (index eax, base ebx), while "eax is base" gives 0x18, the order without a hint.
static operand with_hint(operand op, int reg, int kind) {
  op.hint_base = reg;
  op.hint_kind = kind;
  return op;
}

// Makes the displacement relative to a segment, so its final value is not known yet. The encoder
// must then reserve the full width: bx+4 would fit one byte, but with segment 2 the row expects
// mod 10 (0x87) and two bytes.
static operand with_segment(operand op, int32_t segment) {
  op.segment = segment;
  return op;
}

// Builds a direct register operand. The class bits from register_class are part of the type
// because the encoder has to tell registers that fit the r/m field from those that don't: es and
// cr0 are expected to fail, bh to give 0xC7.
static operand reg_operand(int reg) {
  operand op = blank_operand();
  op.type = OT_REG | register_class(reg);
  op.base_reg = reg;
  return op;
}

// Serves both as "no register" in the operand builders and as "no SIB byte" in the expected
// column. It must stay outside 0 to 255 for the second use, since 0x00 is a real SIB value,
// expected for eax*2.
static const int NONE = -1;

// ModRM is mod in the top two bits, then the reg field, then r/m. For bx with rfield 3 that is 00
// 011 111, or 0x1F. Displacement width shows in mod: bx+127 gives 0x47 with one byte, bx+128 gives
// 0x87 with two. Plain bp and ebp need a zero disp8, because their mod 00 slot means an absolute
// address.
static std::vector<ea_case> ea_cases() {
  // SIB is scale, index and base in the same 2-3-3 split. In ebp+esi*4+8 it is 10 110 101, or
  // 0xB5. Base 101 under mod 00 means no base plus a 32-bit displacement, which is why eax*2 is
  // split into eax+eax (SIB 0x00, no displacement) and the nosplit form costs four more bytes (SIB
  // 0x45). A factor of 3, 5 or 9 works only by using the register as base too, so ebx+eax*3 fails.
  return {
      // 16-bit forms: every r/m of mod 00, the bp special case, widths.
      {"bx+si", mem_operand(R_BX, R_SI, 1), 16, 0, 0, true, 0x00, NONE, 0},
      {"si+bx swapped", mem_operand(R_SI, R_BX, 1), 16, 0, 0, true, 0x00, NONE, 0},
      {"bx+di", mem_operand(R_BX, R_DI, 1), 16, 0, 0, true, 0x01, NONE, 0},
      {"bp+si", mem_operand(R_BP, R_SI, 1), 16, 0, 0, true, 0x02, NONE, 0},
      {"di+bp swapped", mem_operand(R_DI, R_BP, 1), 16, 0, 0, true, 0x03, NONE, 0},
      {"si", mem_operand(R_SI), 16, 0, 0, true, 0x04, NONE, 0},
      {"di", mem_operand(R_DI), 16, 0, 0, true, 0x05, NONE, 0},
      {"bp takes disp8 0", mem_operand(R_BP), 16, 0, 0, true, 0x46, NONE, 1},
      {"bx", mem_operand(R_BX), 16, 0, 0, true, 0x07, NONE, 0},
      {"bx*1 becomes base", mem_operand(NONE, R_BX, 1), 16, 0, 0, true, 0x07, NONE, 0},
      {"bx rfield 3", mem_operand(R_BX), 16, 3, 0, true, 0x1F, NONE, 0},
      {"bx+si+5", mem_operand(R_BX, R_SI, 1, 5), 16, 0, 0, true, 0x40, NONE, 1},
      {"bx-128", mem_operand(R_BX, NONE, 0, -128), 16, 0, 0, true, 0x47, NONE, 1},
      {"bx+127", mem_operand(R_BX, NONE, 0, 127), 16, 0, 0, true, 0x47, NONE, 1},
      {"bx+128", mem_operand(R_BX, NONE, 0, 128), 16, 0, 0, true, 0x87, NONE, 2},
      {"bx-129", mem_operand(R_BX, NONE, 0, -129), 16, 0, 0, true, 0x87, NONE, 2},
      {"bp+di+300", mem_operand(R_BP, R_DI, 1, 300), 16, 2, 0, true, 0x93, NONE, 2},
      {"bp+si 0 needs none", mem_operand(R_BP, R_SI, 1, 0), 16, 0, 0, true, 0x02, NONE, 0},
      {"byte bx", with_flags(mem_operand(R_BX), EAM_DISP8), 16, 0, 0, true, 0x47, NONE, 1},
      {"byte bx+300 stays byte", with_flags(mem_operand(R_BX, NONE, 0, 300), EAM_DISP8),
       16, 0, 0, true, 0x47, NONE, 1},
      {"word bx", with_addr_size(with_flags(mem_operand(R_BX), EAM_DISPFULL), 16),
       16, 0, 0, true, 0x87, NONE, 2},
      {"bx+label", with_segment(mem_operand(R_BX, NONE, 0, 4), 2), 16, 0, 0, true,
       0x87, NONE, 2},
      {"bx forward", mem_operand(R_BX, NONE, 0, 4), 16, 0, 1, true, 0x87, NONE, 2},
      {"absolute bits 16", mem_operand(NONE, NONE, 0, 0x1234), 16, 0, 0, true, 0x06, NONE, 2},
      {"absolute word in bits 32", with_addr_size(mem_operand(NONE, NONE, 0, 0x1234), 16),
       32, 1, 0, true, 0x0E, NONE, 2},
      {"si+di", mem_operand(R_SI, R_DI, 1), 16, 0, 0, false, 0, 0, 0},
      {"bp+bp", mem_operand(R_BP, R_BP, 1), 16, 0, 0, false, 0, 0, 0},
      {"bx+bx", mem_operand(R_BX, R_BX, 1), 16, 0, 0, false, 0, 0, 0},
      {"bp+bx", mem_operand(R_BP, R_BX, 1), 16, 0, 0, false, 0, 0, 0},
      {"ax", mem_operand(R_AX), 16, 0, 0, false, 0, 0, 0},
      {"bx*2", mem_operand(NONE, R_BX, 2), 16, 0, 0, false, 0, 0, 0},
      {"si+bx*2", mem_operand(R_SI, R_BX, 2), 16, 0, 0, false, 0, 0, 0},
      {"dword bx", with_addr_size(mem_operand(R_BX), 32), 16, 0, 0, false, 0, 0, 0},
      {"sp", mem_operand(R_SP), 16, 0, 0, false, 0, 0, 0},

      // 32-bit forms without SIB.
      {"eax", mem_operand(R_EAX), 32, 0, 0, true, 0x00, NONE, 0},
      {"ecx", mem_operand(R_ECX), 32, 0, 0, true, 0x01, NONE, 0},
      {"edx", mem_operand(R_EDX), 32, 0, 0, true, 0x02, NONE, 0},
      {"ebx", mem_operand(R_EBX), 32, 0, 0, true, 0x03, NONE, 0},
      {"ebp takes disp8 0", mem_operand(R_EBP), 32, 0, 0, true, 0x45, NONE, 1},
      {"esi", mem_operand(R_ESI), 32, 0, 0, true, 0x06, NONE, 0},
      {"edi", mem_operand(R_EDI), 32, 0, 0, true, 0x07, NONE, 0},
      {"ebx rfield 5", mem_operand(R_EBX), 32, 5, 0, true, 0x2B, NONE, 0},
      {"eax+4", mem_operand(R_EAX, NONE, 0, 4), 32, 0, 0, true, 0x40, NONE, 1},
      {"eax+1000", mem_operand(R_EAX, NONE, 0, 1000), 32, 0, 0, true, 0x80, NONE, 4},
      {"eax+label", with_segment(mem_operand(R_EAX, NONE, 0, 4), 2), 32, 0, 0, true,
       0x80, NONE, 4},
      {"eax forward", mem_operand(R_EAX), 32, 0, 1, true, 0x80, NONE, 4},
      {"byte eax", with_flags(mem_operand(R_EAX), EAM_DISP8), 32, 0, 0, true, 0x40, NONE, 1},
      {"dword eax+1", with_addr_size(with_flags(mem_operand(R_EAX, NONE, 0, 1), EAM_DISPFULL), 32),
       32, 0, 0, true, 0x80, NONE, 4},
      {"absolute bits 32", mem_operand(NONE, NONE, 0, 0x1234), 32, 0, 0, true, 0x05, NONE, 4},
      {"absolute dword in bits 16", with_addr_size(mem_operand(NONE, NONE, 0, 0x1234), 32),
       16, 0, 0, true, 0x05, NONE, 4},
      {"eax*0+4 is absolute", mem_operand(NONE, R_EAX, 0, 4), 32, 0, 0, true, 0x05, NONE, 4},
      {"ebx*1 becomes base", mem_operand(NONE, R_EBX, 1), 32, 0, 0, true, 0x03, NONE, 0},

      // SIB forms.
      {"esp", mem_operand(R_ESP), 32, 0, 0, true, 0x04, 0x24, 0},
      {"esp+8", mem_operand(R_ESP, NONE, 0, 8), 32, 0, 0, true, 0x44, 0x24, 1},
      {"eax*2 splits to eax+eax", mem_operand(NONE, R_EAX, 2), 32, 0, 0, true, 0x04, 0x00, 0},
      {"eax+eax is eax*2", mem_operand(R_EAX, R_EAX, 1), 32, 0, 0, true, 0x04, 0x00, 0},
      {"eax+eax*2 is eax*3", mem_operand(R_EAX, R_EAX, 2), 32, 0, 0, true, 0x04, 0x40, 0},
      {"eax*5", mem_operand(NONE, R_EAX, 5), 32, 0, 0, true, 0x04, 0x80, 0},
      {"eax*9", mem_operand(NONE, R_EAX, 9), 32, 0, 0, true, 0x04, 0xC0, 0},
      {"ebp*2 needs disp8", mem_operand(NONE, R_EBP, 2), 32, 0, 0, true, 0x44, 0x2D, 1},
      {"eax*4 no base", mem_operand(NONE, R_EAX, 4), 32, 0, 0, true, 0x04, 0x85, 4},
      {"ebx+eax*8", mem_operand(R_EBX, R_EAX, 8), 32, 0, 0, true, 0x04, 0xC3, 0},
      {"ebp+esi*4+8", mem_operand(R_EBP, R_ESI, 4, 8), 32, 2, 0, true, 0x54, 0xB5, 1},
      {"eax+ebx", mem_operand(R_EAX, R_EBX, 1), 32, 0, 0, true, 0x04, 0x18, 0},
      {"eax+esp: esp becomes base", mem_operand(R_EAX, R_ESP, 1), 32, 0, 0, true, 0x04, 0x04, 0},
      {"nosplit eax*2", with_flags(mem_operand(NONE, R_EAX, 2), EAM_NOSPLIT), 32, 0, 0,
       true, 0x04, 0x45, 4},
      {"nosplit eax", with_flags(mem_operand(R_EAX), EAM_NOSPLIT), 32, 0, 0, true, 0x04,
       0x05, 4},
      {"nosplit esp stays base", with_flags(mem_operand(R_ESP), EAM_NOSPLIT), 32, 0, 0, true,
       0x04, 0x24, 0},
      {"nosplit eax*3 still splits", with_flags(mem_operand(NONE, R_EAX, 3), EAM_NOSPLIT),
       32, 0, 0, true, 0x04, 0x40, 0},

      // Hints reorder two registers of scale 1.
      {"eax+ebx hint ebx base", with_hint(mem_operand(R_EAX, R_EBX, 1), R_EBX, 1), 32, 0, 0,
       true, 0x04, 0x03, 0},
      {"eax+ebx hint eax not base", with_hint(mem_operand(R_EAX, R_EBX, 1), R_EAX, 2), 32, 0,
       0, true, 0x04, 0x03, 0},
      {"eax+ebx hint eax base", with_hint(mem_operand(R_EAX, R_EBX, 1), R_EAX, 1), 32, 0, 0,
       true, 0x04, 0x18, 0},
      {"ebx*1 hint not base", with_hint(mem_operand(NONE, R_EBX, 1), R_EBX, 2), 32, 0, 0,
       true, 0x04, 0x1D, 4},
      {"esp*1 hint not base swaps", with_hint(mem_operand(NONE, R_ESP, 1), R_ESP, 2), 32, 0,
       0, true, 0x04, 0x24, 0},

      // 32-bit failures.
      {"esp*2", mem_operand(NONE, R_ESP, 2), 32, 0, 0, false, 0, 0, 0},
      {"esp+esp", mem_operand(R_ESP, R_ESP, 1), 32, 0, 0, false, 0, 0, 0},
      {"ebx+eax*3", mem_operand(R_EBX, R_EAX, 3), 32, 0, 0, false, 0, 0, 0},
      {"eax*6", mem_operand(NONE, R_EAX, 6), 32, 0, 0, false, 0, 0, 0},
      {"eax+bx mixed", mem_operand(R_EAX, R_BX, 1), 32, 0, 0, false, 0, 0, 0},
      {"word eax", with_addr_size(mem_operand(R_EAX), 16), 32, 0, 0, false, 0, 0, 0},
      {"eax+es", mem_operand(R_EAX, R_ES, 1), 32, 0, 0, false, 0, 0, 0},

      // Register operands: mod 11 and the r/m register order.
      {"reg al", reg_operand(R_AL), 32, 0, 0, true, 0xC0, NONE, 0},
      {"reg bh", reg_operand(R_BH), 16, 0, 0, true, 0xC7, NONE, 0},
      {"reg bx rfield 2", reg_operand(R_BX), 16, 2, 0, true, 0xD3, NONE, 0},
      {"reg esp", reg_operand(R_ESP), 32, 7, 0, true, 0xFC, NONE, 0},
      {"reg mm3", reg_operand(R_MM3), 32, 0, 0, true, 0xC3, NONE, 0},
      {"reg xmm7", reg_operand(R_XMM7), 32, 1, 0, true, 0xCF, NONE, 0},
      {"reg es", reg_operand(R_ES), 16, 0, 0, false, 0, 0, 0},
      {"reg cr0", reg_operand(R_CR0), 32, 0, 0, false, 0, 0, 0},
      {"immediate", imm_operand(5), 32, 0, 0, false, 0, 0, 0},
  };
}

// Covers the 16- and 32-bit rows. The vector returned by ea_cases lives until the loop ends, so
// the reference to each row stays valid.
TEST(EffectiveAddress, Forms) {
  for (const ea_case& c : ea_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh zeroed result for each row keeps values of the previous row from satisfying the
    // checks below.
    ea_encoding ea{};
    ea_encoding* got = encode_address(&c.op, &ea, c.bits, c.rfield, c.forward);
    // ASSERT leaves the whole test at the first mismatch, so later rows do not run. That also
    // keeps the field checks from reading a result that was never filled in.
    ASSERT_EQ(got != nullptr, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(ea.modrm, c.modrm);
    // Presence is checked apart from the value, because a SIB of 0x00 is valid and could not be
    // told from an absent one by the byte alone.
    EXPECT_EQ(ea.sib_present, c.sib != NONE);
    if (c.sib != NONE) {
      EXPECT_EQ(ea.sib, c.sib);
    }
    EXPECT_EQ(ea.disp_bytes, c.disp_bytes);
    // The size counts ModRM, the optional SIB and the displacement, but no prefix or opcode. For
    // ebp+esi*4+8 it is 1 + 1 + 1 = 3; for eax*4 without a base it is 1 + 1 + 4 = 6.
    EXPECT_EQ(ea.size, 1 + (c.sib != NONE) + c.disp_bytes);
  }
}

// The prefix is expected when the operand's own address size, taken from its base, its index or an
// explicit size, differs from the mode. A plain offset has no size of its own and follows the
// mode, and registers and immediates address no memory, so these expect 0.
TEST(EffectiveAddress, AddressSizePrefix) {
  struct prefix_case {
    const char* name;
    operand op;
    int bits;
    int expected;
  } cases[] = {
      {"bx in 32", mem_operand(R_BX), 32, 1},
      {"bx in 16", mem_operand(R_BX), 16, 0},
      {"eax in 16", mem_operand(R_EAX), 16, 1},
      {"eax in 32", mem_operand(R_EAX), 32, 0},
      {"index only esi*4 in 16", mem_operand(NONE, R_ESI, 4), 16, 1},
      {"plain offset in 16", mem_operand(NONE, NONE, 0, 4), 16, 0},
      {"plain offset in 32", mem_operand(NONE, NONE, 0, 4), 32, 0},
      {"word offset in 32", with_addr_size(mem_operand(NONE, NONE, 0, 4), 16), 32, 1},
      {"word offset in 16", with_addr_size(mem_operand(NONE, NONE, 0, 4), 16), 16, 0},
      {"dword offset in 16", with_addr_size(mem_operand(NONE, NONE, 0, 4), 32), 16, 1},
      // An index with scale 0 is no index at all.
      {"eax*0 in 16", mem_operand(NONE, R_EAX, 0, 4), 16, 0},
      {"register", reg_operand(R_EAX), 16, 0},
      {"immediate", imm_operand(4), 32, 0},
  };
  for (const prefix_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_address_prefix(&c.op, c.bits), c.expected);
  }
}

// Decides whether an immediate may use the short form that the processor sign-extends from one
// byte. The value has to fit, and it also has to be final: anything that may still change or be
// relocated must be refused, even when it is 1 now.
TEST(EffectiveAddress, SignedByteTest) {
  reset_encoder_test();
  struct sbyte_case {
    const char* name;
    int optimize;
    operand op;
    int forward;
    int width;
    int expected;
  };
  // The special operands all hold 1, a value that fits, so a result of 0 can only come from the
  // extra property and not from the range check.
  operand strict = imm_operand(1);
  strict.type |= OT_STRICT;
  // Used in two rows: refused when the instruction is marked as having a forward reference,
  // accepted when it is not. The operand flag alone is not enough to refuse.
  operand forward_flagged = imm_operand(1);
  forward_flagged.operand_flags = OPF_FORWARD;
  operand external = imm_operand(1);
  external.operand_flags = OPF_EXTERNAL;
  operand with_wrt = imm_operand(1);
  with_wrt.wrt = 4;
  // The value is first cut to the operand width and read as signed, then compared with -128 to
  // 127. At width 16, 0xFF80 is -128 and fits, 0xFF7F is -129 and does not, and 0x10005 loses its
  // top bit to become 5. At width 32, 0xFFFF stays 65535 and is refused.
  const sbyte_case cases[] = {
      {"off", -1, imm_operand(1), 0, 16, 0},
      {"level 0", 0, imm_operand(1), 0, 16, 1},
      {"127", 0, imm_operand(127), 0, 32, 1},
      {"128", 0, imm_operand(128), 0, 32, 0},
      {"-128", 0, imm_operand(-128), 0, 32, 1},
      {"-129", 0, imm_operand(-129), 0, 32, 0},
      {"0FFFFh at 16 is -1", 0, imm_operand(0xFFFF), 0, 16, 1},
      {"0FFFFh at 32", 0, imm_operand(0xFFFF), 0, 32, 0},
      {"0FF80h at 16", 0, imm_operand(0xFF80), 0, 16, 1},
      {"0FF7Fh at 16", 0, imm_operand(0xFF7F), 0, 16, 0},
      {"10005h at 16", 0, imm_operand(0x10005), 0, 16, 1},
      {"strict", 0, strict, 0, 16, 0},
      {"relocatable", 0, imm_operand(1, 2), 0, 16, 0},
      {"wrt", 0, with_wrt, 0, 16, 0},
      {"forward operand", 0, forward_flagged, 1, 16, 0},
      {"external operand of forward line", 0, external, 1, 16, 0},
      {"flags without forward line", 0, forward_flagged, 0, 16, 1},
      {"plain operand of forward line", 0, imm_operand(1), 1, 16, 1},
  };
  for (const sbyte_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The level is global state read by the check, so it has to be set before the call for each
    // row. At -1 the short form is refused even for 1; at 0 it is allowed.
    settings.optimize_level = c.optimize;
    instruction ins = blank_instruction();
    // The slot must match the operand index passed to fits_signed_byte below.
    ins.operands[1] = c.op;
    ins.has_forward_ref = c.forward;
    EXPECT_EQ(fits_signed_byte(&ins, 1, c.width), c.expected);
  }
}

// 64-bit mode: the REX bits of an address and the corners of registers
// 8-15 (r12 needs a SIB byte like rsp, r13 a displacement like rbp, but r12
// can be an index and rsp cannot).  ModRM/SIB from the Intel manual's
// 64-bit addressing tables (2-1 to 2-3 with REX.X/REX.B).
TEST(EffectiveAddress, LongModeForms) {
  // The low three bits of a register go in ModRM or SIB and its fourth bit in rex, so r13+r9*8+300
  // gives SIB 11 001 101 (0xCD) with REX_X and REX_B. The row for r9*8 alone has the same SIB, but
  // mod 00 turns base 101 into "no base" and REX_B is gone. Mod 00 with r/m 101 is rip-relative in
  // this mode, so a plain absolute address has to go through SIB 0x25 instead.
  struct long_case {
    const char* name;
    operand op;
    bool ok;
    int modrm;
    int sib;  // -1: none
    int disp_bytes;
    int rex;
    bool rip;
  } cases[] = {
      {"rax", mem_operand(R_RAX), true, 0x00, NONE, 0, 0, false},
      {"r8", mem_operand(R_R8), true, 0x00, NONE, 0, REX_B, false},
      {"r12 needs SIB", mem_operand(R_R8 + 4), true, 0x04, 0x24, 0, REX_B, false},
      {"rsp needs SIB", mem_operand(R_RSP), true, 0x04, 0x24, 0, 0, false},
      {"r13 needs disp8", mem_operand(R_R8 + 5), true, 0x45, NONE, 1, REX_B, false},
      {"rbp needs disp8", mem_operand(R_RBP), true, 0x45, NONE, 1, 0, false},
      {"r12 as index", mem_operand(R_RAX, R_R8 + 4, 4), true, 0x04, 0xA0, 0, REX_X, false},
      {"rsp*1 becomes base", mem_operand(R_RAX, R_RSP, 1), true, 0x04, 0x04, 0, 0, false},
      {"rsp*2 fails", mem_operand(NONE, R_RSP, 2), false, 0, 0, 0, 0, false},
      {"r13+r9*8+300", mem_operand(R_R8 + 5, R_R8 + 1, 8, 300), true, 0x84, 0xCD, 4,
       REX_X | REX_B, false},
      {"r9*8 alone", mem_operand(NONE, R_R8 + 1, 8), true, 0x04, 0xCD, 4, REX_X, false},
      {"r10*2 splits", mem_operand(NONE, R_R8 + 2, 2), true, 0x04, 0x12, 0,
       REX_X | REX_B, false},
      {"r8d 32-bit", mem_operand(R_R8D), true, 0x00, NONE, 0, REX_B, false},
      {"eax+r12d*2", mem_operand(R_EAX, R_R8D + 4, 2), true, 0x04, 0x60, 0, REX_X, false},
      {"absolute takes SIB", mem_operand(NONE, NONE, 0, 0x1000), true, 0x04, 0x25, 4, 0,
       false},
      {"rel", with_flags(mem_operand(NONE, NONE, 0, 0x1000), EAM_REL), true, 0x05, NONE, 4, 0,
       true},
      {"rip+5", mem_operand(R_RIP, NONE, 0, 5), true, 0x05, NONE, 4, 0, true},
      {"rip+rax fails", mem_operand(R_RIP, R_RAX, 1), false, 0, 0, 0, 0, false},
      {"rax+ecx mixed fails", mem_operand(R_RAX, R_ECX, 1), false, 0, 0, 0, 0, false},
      {"dword rax fails", with_addr_size(mem_operand(R_RAX), 32), false, 0, 0, 0, 0, false},
      {"bx fails", mem_operand(R_BX), false, 0, 0, 0, 0, false},
      {"reg r15", reg_operand(R_R15), true, 0xC7, NONE, 0, REX_B, false},
      {"reg sil", reg_operand(R_SIL), true, 0xC6, NONE, 0, 0, false},
      {"reg xmm12", reg_operand(R_XMM8 + 4), true, 0xC4, NONE, 0, REX_B, false},
  };
  for (const long_case& c : cases) {
    SCOPED_TRACE(c.name);
    ea_encoding ea{};
    // The reg field is 0 throughout, so the expected rex values concern only the address side,
    // REX_X and REX_B.
    ea_encoding* got = encode_address(&c.op, &ea, 64, 0, 0);
    ASSERT_EQ(got != nullptr, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(ea.modrm, c.modrm);
    EXPECT_EQ(ea.sib_present, c.sib != NONE);
    if (c.sib != NONE) {
      EXPECT_EQ(ea.sib, c.sib);
    }
    EXPECT_EQ(ea.disp_bytes, c.disp_bytes);
    EXPECT_EQ(ea.rex, c.rex);
    // Tells the two meanings of a 32-bit displacement apart: the same offset 0x1000 is absolute
    // without EAM_REL and relative to the next instruction with it.
    EXPECT_EQ(ea.rip_relative, c.rip);
  }
  // Only 16-bit addressing has its own message.
  ea_encoding ea{};
  // Rows are picked by position from here on: 20 is "bx fails" and 18 is "rax+ecx mixed fails".
  // Inserting or moving a row above them means updating these indexes.
  EXPECT_EQ(encode_address(&cases[20].op, &ea, 64, 0, 0), nullptr);
  EXPECT_STREQ(ea.failure, "16-bit addressing is not supported in 64-bit mode");
  EXPECT_EQ(encode_address(&cases[18].op, &ea, 64, 0, 0), nullptr);
  // The same ea is reused on purpose to good effect: it still held the 16-bit message, so a null
  // here shows that the encoder clears failure on a new call.
  EXPECT_EQ(ea.failure, nullptr);

  // In 64-bit mode the default address size is 64, so a 32-bit base such as r8d needs the prefix
  // while rax does not. The absolute row has no register and no explicit size, so it follows the
  // mode.
  EXPECT_EQ(needs_address_prefix(&cases[12].op, 64), 1);  // r8d
  EXPECT_EQ(needs_address_prefix(&cases[0].op, 64), 0);   // rax
  EXPECT_EQ(needs_address_prefix(&cases[14].op, 64), 0);  // absolute
}
