// The program interpreter: what each byte code emits, that the counted size
// always equals the emitted one, the output path's order, and the panics.
// Programs are written in the table's octal notation; expected bytes follow
// the opcode and ModRM tables of the Intel manuals.

#include <gtest/gtest.h>

#include "encoder/program.h"
#include "encoder_fixture.h"
#include "frontend/keywords.h"

// Runs byte code programs for one instruction at a time, as the assembler does: program_count
// measures, then generate_program emits through the output format, given the end offset that the
// count yields. run() joins the two steps and copies the results out of the shared
// recording_format. Programs handed to run() leave out the closing 0, which it appends; direct
// calls to program_size and generate_program must write it themselves. Settings, pass_stage and
// collected reports live in globals that last through a test, so the tables that check messages
// clear the reports before each case.
static operand reg_op(int reg) {
  operand op = blank_operand();
  op.type = OT_REG | register_class(reg);
  op.base_reg = reg;
  return op;
}

// One run seen from both sides: the size worked out beforehand and what reached the output format.
// The calls are a copy, because the next run() clears the recorder. When counting fails or reports
// an error, nothing is generated and image and calls stay empty.
struct run_result {
  int32_t counted;
  int64_t emitted;
  std::vector<uint8_t> image;
  std::vector<out_call> calls;
};

static recording_format fmt;

// Counts the program, then generates it at segment:offset with end =
// offset + count, as assemble does (which generates nothing after an error
// while counting).
static run_result run(std::vector<uint8_t> program, const instruction& ins,
                      int bits, int32_t segment = 0, int32_t offset = 0) {
  // The program comes in by value, so the terminator lands on a private copy and shared constants
  // such as word_form can be run again and again.
  program.push_back(0);
  fmt.calls.clear();
  fmt.base_queries.clear();
  encoder_current.ofmt = &fmt;
  run_result r;
  int errors = 0;
  r.counted = program_count(segment, offset, bits, &ins, program.data(), &errors);
  // Both conditions are needed: a negative count means the program has no size, while an error
  // count above zero can come with a size that looks usable. Generating in either case could end
  // in a panic, as a non-constant reservation does.
  if (r.counted >= 0 && errors == 0) {
    // The last argument is where the instruction ends. Relative displacements count from there, so
    // it must be the offset plus the full count: E8 with a word field at 0x100 ends at 0x103.
    generate_program(segment, offset, bits, &ins, program.data(),
                     offset + r.counted);
  }
  r.image = fmt.image();
  r.emitted = fmt.emitted_size();
  r.calls = fmt.calls;
  return r;
}

using bytes = std::vector<uint8_t>;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_encoder_test(&fmt); }
};

TEST_F(ProgramTest, LiteralAndRegisterCodes) {
  instruction ins = blank_instruction();
  ins.operands[0] = reg_op(R_BX);
  ins.operands[1] = reg_op(R_DH);
  ins.operands[2] = reg_op(R_EDI);
  // The last octal digit of a register code picks the operand: 010 adds bx (3) to 0x50, 011 adds
  // dh (6) to 0xB0, 012 adds edi (7) to 0x48. In 0101 the middle digit is the r/m operand and the
  // last the reg operand, so bx and dh give C0h + 6 * 8 + 3 = F3h.
  struct {
    bytes program;
    bytes expected;
  } cases[] = {
      {{01, 0x90}, {0x90}},
      {{02, 0x0F, 0xA2}, {0x0F, 0xA2}},
      {{03, 0x0F, 0x01, 0xC8}, {0x0F, 0x01, 0xC8}},
      // A zero argument byte does not end the program: the predicate byte
      // of cmpeqps is emitted and the code after it still runs.
      {{02, 0x0F, 0xC2, 0101, 01, 0x00, 01, 0x90}, {0x0F, 0xC2, 0xF3, 0x00, 0x90}},
      {{017}, {0x00}},
      {{010, 0x50}, {0x53}},          // push bx
      {{011, 0xB0}, {0xB6}},          // mov dh, imm
      {{012, 0x48}, {0x4F}},          // dec edi
      {{0110}, {0xDE}},               // mod 11, reg bx(3), r/m dh(6)
      {{0210}, {0xC6}},               // /0 with r/m dh
      {{0227}, {0xFF}},               // /7 with r/m edi
      {{0333, 01, 0x90}, {0xF3, 0x90}},
      {{0312, 0322, 0331, 0332, 01, 0x90}, {0x90}},
  };
  for (auto& c : cases) {
    run_result r = run(c.program, ins, 16);
    EXPECT_EQ(r.image, c.expected);
    // A wrong count would shift the offset of whatever follows the instruction, so the two sizes
    // are compared here and not just the bytes.
    EXPECT_EQ(r.counted, r.emitted);
  }
  EXPECT_TRUE(reports.empty());
}

// Codes 04 and 06 give the pop and push bytes of es, cs, ss and ds, and 05 and 07 the second
// opcode byte for fs and gs. In both pairs the push byte is one below the pop byte, as in 0x1F and
// 0x1E for ds. A register from the other group panics.
TEST_F(ProgramTest, SegmentRegisterCodes) {
  struct {
    int reg;
    uint8_t code;
    uint8_t expected;
  } cases[] = {
      {R_ES, 04, 0x07}, {R_CS, 04, 0x0F}, {R_SS, 04, 0x17}, {R_DS, 04, 0x1F},
      {R_ES, 06, 0x06}, {R_CS, 06, 0x0E}, {R_SS, 06, 0x16}, {R_DS, 06, 0x1E},
      {R_FS, 05, 0xA1}, {R_GS, 05, 0xA9}, {R_FS, 07, 0xA0}, {R_GS, 07, 0xA8},
  };
  for (auto& c : cases) {
    instruction ins = blank_instruction();
    ins.operands[0] = reg_op(c.reg);
    run_result r = run({c.code}, ins, 16);
    EXPECT_EQ(r.image, bytes{c.expected}) << c.reg << " code " << int(c.code);
  }
}

// The three codes accept different ranges: 014 takes -128 to 127, 020 takes -256 to 255, 024 takes
// 0 to 255. Outside them the low byte is still emitted along with a warning, so -257 under 020
// becomes 0xFF.
TEST_F(ProgramTest, ByteImmediatesWarnOutsideTheirRange) {
  struct {
    uint8_t code;
    int32_t value;
    uint8_t expected;
    const char* warning;
  } cases[] = {
      {014, -128, 0x80, nullptr},
      {014, 127, 0x7F, nullptr},
      {014, 128, 0x80, "signed byte value exceeds bounds"},
      {014, -129, 0x7F, "signed byte value exceeds bounds"},
      {020, 255, 0xFF, nullptr},
      {020, -256, 0x00, nullptr},
      {020, 256, 0x00, "byte value exceeds bounds"},
      {020, -257, 0xFF, "byte value exceeds bounds"},
      {024, 255, 0xFF, nullptr},
      {024, 256, 0x00, "unsigned byte value exceeds bounds"},
      {024, -1, 0xFF, "unsigned byte value exceeds bounds"},
  };
  for (auto& c : cases) {
    reports.clear();
    instruction ins = blank_instruction();
    ins.operands[0] = imm_operand(c.value);
    run_result r = run({c.code}, ins, 16);
    SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " value " << c.value);
    EXPECT_EQ(r.image, bytes{c.expected});
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].kind(), OUT_RAWDATA);
    if (c.warning) {
      // The list must hold exactly one warning although run() walks the program twice, so counting
      // and generating must not both report it.
      EXPECT_EQ(reports_of(SEV_WARNING), std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
  // A relocatable byte becomes a one-byte address field.
  instruction ins = blank_instruction();
  // Code 015 is 014 for operand 1. The value 5 belongs to segment 6, so its final number is not
  // known here; it goes out as an address for the format to relocate, without a range check.
  ins.operands[1] = imm_operand(5, 6);
  run_result r = run({015}, ins, 16);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].type, OUT_ADDR | 1);
  EXPECT_EQ(r.calls[0].segment, 6);
  EXPECT_EQ(r.calls[0].value(), 5);
}

TEST_F(ProgramTest, WordAndDwordImmediates) {
  // Code 030 has a fixed word field, 040 a dword, and 034 and 044 follow BITS when the operand
  // says nothing. The range check differs too: 70000 in segment 4 passes silently under 030 but
  // draws a warning from 034 in BITS 16.
  struct {
    const char* name;
    bytes program;
    operand op;
    int bits;
    uint32_t type;
    bool warns;
  } cases[] = {
      {"030 plain", {030}, imm_operand(0x1234), 32, OUT_ADDR | 2, false},
      {"030 too big", {030}, imm_operand(65536), 16, OUT_ADDR | 2, true},
      {"030 lowest", {030}, imm_operand(-65536), 16, OUT_ADDR | 2, false},
      {"030 relocatable never warns", {030}, imm_operand(70000, 4), 16, OUT_ADDR | 2, false},
      {"034 by bits 16", {034}, imm_operand(1), 16, OUT_ADDR | 2, false},
      {"034 by bits 32", {034}, imm_operand(1), 32, OUT_ADDR | 4, false},
      {"034 relocatable word warns", {034}, imm_operand(70000, 4), 16, OUT_ADDR | 2, true},
      {"040", {040}, imm_operand(-1), 16, OUT_ADDR | 4, false},
      {"044 by bits", {044}, mem_operand(-1, -1, 0, 5), 16, OUT_ADDR | 2, false},
      {"044 by bits 32", {044}, mem_operand(-1, -1, 0, 5), 32, OUT_ADDR | 4, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    instruction ins = blank_instruction();
    ins.operands[0] = c.op;
    run_result r = run(c.program, ins, c.bits);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].type, c.type);
    // The value reaches the format uncut, even 65536 in a two-byte field; the width travels
    // separately in the low bits of the type, under OUT_LEN_MASK.
    EXPECT_EQ(r.calls[0].value(), c.op.offset);
    EXPECT_EQ(r.calls[0].segment, c.op.segment);
    EXPECT_EQ(r.counted, static_cast<int32_t>(c.type & OUT_LEN_MASK));
    EXPECT_EQ(reports_of(SEV_WARNING).size(), c.warns ? 1u : 0u);
  }
  // Explicit sizes beat BITS; word wins when both are set.
  instruction ins = blank_instruction();
  ins.operands[0] = imm_operand(1);
  ins.operands[0].type |= OT_SIZE32;
  EXPECT_EQ(run({034}, ins, 16).counted, 4);
  ins.operands[0].type |= OT_SIZE16;
  EXPECT_EQ(run({034}, ins, 32).counted, 2);
  // Code 044 goes by the operand's address size before BITS: 32 gives four bytes in BITS 16, and
  // 16 gives two in BITS 32.
  operand m = mem_operand(-1, -1, 0, 5);
  m.addr_size = 32;
  ins.operands[0] = m;
  EXPECT_EQ(run({044}, ins, 16).counted, 4);
  m.addr_size = 16;
  ins.operands[0] = m;
  EXPECT_EQ(run({044}, ins, 32).counted, 2);
}

TEST_F(ProgramTest, FarSegmentPartAsksTheOutputFormat) {
  instruction ins = blank_instruction();
  ins.operands[0] = imm_operand(0x10, 4);
  // EA is followed by the offset and then the segment part, one call apiece. The segment field
  // carries value 0 and names a segment instead, since its content is settled by relocation.
  run_result r = run({01, 0xEA, 034, 037}, ins, 16);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[2].type, OUT_ADDR | 2);
  EXPECT_EQ(r.calls[2].value(), 0);
  // The format is asked about the target segment plus one: the operand lies in 4, the query is for
  // 5, and the recorder's answer 1005 ends up in the call.
  EXPECT_EQ(fmt.base_queries, std::vector<int32_t>{5});
  EXPECT_EQ(r.calls[2].segment, 1005);
  EXPECT_TRUE(reports.empty());

  ins.operands[0] = imm_operand(0x10);
  r = run({01, 0xEA, 034, 037}, ins, 16);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"value referenced by FAR is not relocatable"});
  // The error has to come from generation, since run() would have stopped after one while
  // counting. The field is filled all the same: one opcode byte and two words make the five bytes.
  EXPECT_EQ(r.counted, 5);
  EXPECT_EQ(r.image.size(), 5u);
}

// The instruction ends at 0x102 and the byte sent is the target minus that, cut to eight bits. An
// error does not hold the byte back: 128 forward goes out as 0x80, 129 back as 0x7F, and the
// target in another segment as 0x104 - 0x102 = 2.
TEST_F(ProgramTest, ShortJumpDisplacement) {
  struct {
    const char* name;
    int32_t target;
    int32_t target_segment;
    uint8_t expected;
    const char* error;
  } cases[] = {
      {"forward 127", 0x100 + 2 + 127, 0, 0x7F, nullptr},
      {"back 128", 0x100 + 2 - 128, 0, 0x80, nullptr},
      {"forward 128", 0x100 + 2 + 128, 0, 0x80, "short jump is out of range"},
      {"back 129", 0x100 + 2 - 129, 0, 0x7F, "short jump is out of range"},
      {"other segment", 0x104, 2, 0x02, "short relative jump outside segment"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    instruction ins = blank_instruction();
    ins.operands[0] = imm_operand(c.target, c.target_segment);
    run_result r = run({01, 0xEB, 050}, ins, 16, 0, 0x100);
    EXPECT_EQ(r.image, (bytes{0xEB, c.expected}));
    if (c.error) {
      EXPECT_EQ(reports_of(SEV_ERROR), std::vector<std::string>{c.error});
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
}

TEST_F(ProgramTest, NearRelativeFields) {
  // Same segment: the displacement is resolved here and sent as a plain
  // number; another segment: a relative call whose length field is the
  // distance from the field to the end of the instruction.
  instruction ins = blank_instruction();
  ins.operands[0] = imm_operand(0x50, 0);
  // Call 0 is the opcode and call 1 the field. In BITS 16 the instruction ends at 0x103, so the
  // number is 0x50 - 0x103 = -179. In BITS 32 code 064 takes four bytes, the end moves to 0x105
  // and the number becomes -181.
  run_result r = run({01, 0xE8, 064}, ins, 16, 0, 0x100);
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[1].type, OUT_ADDR | 2);
  // With the distance already worked out, nothing is left to relocate. Keeping a segment here
  // would make the format add a base to a finished number.
  EXPECT_EQ(r.calls[1].segment, NO_SEG);
  EXPECT_EQ(r.calls[1].value(), 0x50 - 0x103);

  r = run({01, 0xE8, 064}, ins, 32, 0, 0x100);
  EXPECT_EQ(r.calls[1].type, OUT_ADDR | 4);
  EXPECT_EQ(r.calls[1].value(), 0x50 - 0x105);

  ins.operands[0] = imm_operand(0x50, 6);
  ins.operands[0].wrt = 8;
  r = run({01, 0xE8, 064}, ins, 32, 0, 0x100);
  EXPECT_EQ(r.calls[1].type, OUT_REL4ADR | 4);
  EXPECT_EQ(r.calls[1].segment, 6);
  EXPECT_EQ(r.calls[1].wrt, 8);
  // For a foreign segment the bare offset is passed on and not a distance, because where the two
  // segments will lie relative to each other is not known here.
  EXPECT_EQ(r.calls[1].value(), 0x50);

  // Codes 060 and 070 have fixed widths: two bytes even in BITS 32, four even in BITS 16.
  r = run({060}, ins, 32);
  EXPECT_EQ(r.calls[0].type, OUT_REL2ADR | 2);
  r = run({070}, ins, 16);
  EXPECT_EQ(r.calls[0].type, OUT_REL4ADR | 4);

  // A field followed by more bytes reaches further than its own width.
  ins.operands[1] = imm_operand(7);
  // The field starts at byte 1 and is two bytes wide, but the immediate adds two more. The length
  // field therefore says 4 while the kind still says a two-byte relative, and the whole comes to 1
  // + 2 + 2 = 5 bytes.
  r = run({01, 0xE8, 060, 031}, ins, 16);
  EXPECT_EQ(r.calls[1].type, OUT_REL2ADR | 4);
  EXPECT_EQ(r.counted, 5);
}

TEST_F(ProgramTest, SignedByteForms) {
  // add r/m16, imm: 81h /0 iw, or 83h /0 ib for a signed byte.
  const bytes word_form = {0134, 01, 0x81, 0200, 0131};
  // The first code and the last must reach the same decision about operand 1: one turns 81h into
  // 83h, the other shrinks the immediate to a byte. If they disagreed, the opcode would promise a
  // different length from what follows it.
  const bytes dword_form = {0144, 01, 0x81, 0200, 0141};
  instruction ins = blank_instruction();
  ins.operands[0] = reg_op(R_BX);
  ins.operands[1] = imm_operand(0xFFFF);

  settings.optimize_level = -1;
  EXPECT_EQ(run(word_form, ins, 16).image, (bytes{0x81, 0xC3, 0xFF, 0xFF}));
  // From level 0 upwards the short form is used. As a word, 0xFFFF is -1 and fits a sign-extended
  // byte; as a dword it is 65535 and needs all four bytes, which is why the 32-bit form below
  // stays long.
  settings.optimize_level = 0;
  EXPECT_EQ(run(word_form, ins, 16).image, (bytes{0x83, 0xC3, 0xFF}));
  EXPECT_EQ(run(dword_form, ins, 32).image,
            (bytes{0x81, 0xC3, 0xFF, 0xFF, 0x00, 0x00}));
  ins.operands[1] = imm_operand(-2);
  EXPECT_EQ(run(dword_form, ins, 32).image, (bytes{0x83, 0xC3, 0xFE}));
  // Relocatable values keep the full field.
  ins.operands[1] = imm_operand(1, 4);
  run_result r = run(dword_form, ins, 32);
  EXPECT_EQ(r.counted, 6);
  EXPECT_EQ(r.calls.back().type, OUT_ADDR | 4);
  EXPECT_EQ(r.calls.back().segment, 4);
  EXPECT_TRUE(reports.empty());

  // The word form keeps the word range warning for plain numbers.
  settings.optimize_level = -1;
  ins.operands[1] = imm_operand(70000);
  run(word_form, ins, 16);
  EXPECT_EQ(reports_of(SEV_WARNING),
            std::vector<std::string>{"word value exceeds bounds"});
}

TEST_F(ProgramTest, SizePrefixCodes) {
  instruction ins = blank_instruction();
  ins.operands[0] = mem_operand(R_BX);
  ins.operands[1] = reg_op(R_AX);
  // Code 0320 asks for a 16-bit operand and 0300 looks at the address in operand 0. In BITS 32
  // both the operand size and the bx address differ from the mode, giving 66h and 67h; in BITS 16
  // both are native and the prefixes vanish.
  const bytes mov_store = {0320, 0300, 01, 0x89, 0101};
  EXPECT_EQ(run(mov_store, ins, 32).image, (bytes{0x66, 0x67, 0x89, 0x07}));
  EXPECT_EQ(run(mov_store, ins, 16).image, (bytes{0x89, 0x07}));
  EXPECT_EQ(run({0310}, ins, 32).image, bytes{0x67});
  EXPECT_EQ(run({0310}, ins, 16).image, bytes{});
  // 0310 and 0311 want 16-bit and 32-bit addresses, 0320 and 0321 the same for operands, whatever
  // the operands are. A prefix appears where the wanted size is not the size of the mode.
  EXPECT_EQ(run({0311}, ins, 16).image, bytes{0x67});
  EXPECT_EQ(run({0311}, ins, 32).image, bytes{});
  EXPECT_EQ(run({0320}, ins, 16).image, bytes{});
  EXPECT_EQ(run({0321}, ins, 16).image, bytes{0x66});
  EXPECT_EQ(run({0321}, ins, 32).image, bytes{});
  EXPECT_EQ(run({0301}, ins, 32).image, bytes{});  // a register needs none
}

TEST_F(ProgramTest, ConditionAndJumpOver) {
  instruction ins = blank_instruction();
  ins.cond_index = 23;  // nz
  ins.operands[0] = imm_operand(0x1000, 0);
  // Code 0330 combines the condition's number with the byte after it: nz is 5, so 0x70 becomes
  // 0x75. The jump starts at 0x0FFE and ends on its own target 0x1000, hence displacement 0.
  EXPECT_EQ(run({0330, 0x70, 050}, ins, 16, 0, 0x0FFE).image, (bytes{0x75, 0x00}));
  // jz below the 386 out of range: jnz over a near jmp.
  ins.cond_index = 29;
  // Base 0x71 with z's number 4 gives 0x75, the opposite jump. Code 0373 is the distance over the
  // near jmp, which depends on BITS: E9 and a word make 3, E9 and a dword make 5. In BITS 32 the
  // whole is seven bytes, so the displacement is 0x1000 - 0x107 = 0xEF9.
  run_result r = run({0330, 0x71, 0373, 01, 0xE9, 064}, ins, 16, 0, 0x100);
  EXPECT_EQ(r.image, (bytes{0x75, 0x03, 0xE9, 0xFB, 0x0E}));  // 1000h - 105h
  r = run({0330, 0x71, 0373, 01, 0xE9, 064}, ins, 32, 0, 0x100);
  EXPECT_EQ(r.image, (bytes{0x75, 0x05, 0xE9, 0xF9, 0x0E, 0x00, 0x00}));
  // Synonyms share a code: setc and setb, jpe and jp.
  ins.cond_index = 4;
  const bytes c_bytes = run({0330, 0x90}, ins, 16).image;
  ins.cond_index = 2;
  EXPECT_EQ(run({0330, 0x90}, ins, 16).image, c_bytes);
  EXPECT_EQ(c_bytes, bytes{0x92});
  ins.cond_index = 26;
  const bytes pe_bytes = run({0330, 0x70}, ins, 16).image;
  ins.cond_index = 25;
  EXPECT_EQ(run({0330, 0x70}, ins, 16).image, pe_bytes);
  EXPECT_EQ(pe_bytes, bytes{0x7A});
  EXPECT_TRUE(reports.empty());
}

TEST_F(ProgramTest, Reservations) {
  // The three codes reserve units of 1, 2 and 4 bytes, so a count of 3 gives 3, 6 and 12. A count
  // of zero sends no call at all, not one of length zero.
  struct {
    uint8_t code;
    int32_t count;
    uint32_t expected;  // 0: no call
  } cases[] = {
      {0340, 3, 3}, {0341, 3, 6}, {0342, 3, 12}, {0340, 0, 0},
  };
  for (auto& c : cases) {
    instruction ins = blank_instruction();
    ins.operands[0] = imm_operand(c.count);
    run_result r = run({c.code}, ins, 16);
    EXPECT_EQ(r.counted, static_cast<int32_t>(c.expected));
    if (c.expected) {
      ASSERT_EQ(r.calls.size(), 1u);
      EXPECT_EQ(r.calls[0].type, OUT_RESV | c.expected);
    } else {
      EXPECT_TRUE(r.calls.empty());
    }
  }
  EXPECT_TRUE(reports.empty());

  // A reservation beyond what one call's length field holds is split.
  instruction big = blank_instruction();
  big.operands[0] = imm_operand(0x12345678);
  // 0x12345678 words are 0x2468ACF0 bytes. The length shares a 32-bit type with the call's kind,
  // so the reservation goes out in pieces, and what matters is that each keeps the kind and that
  // the lengths add up.
  run_result r = run({0341}, big, 32);
  EXPECT_EQ(r.counted, 0x2468ACF0);
  ASSERT_EQ(r.calls.size(), 3u);
  uint64_t total = 0;
  for (const out_call& c : r.calls) {
    EXPECT_EQ(c.kind(), OUT_RESV);
    total += c.length();
  }
  EXPECT_EQ(total, 0x2468ACF0u);
  // More than 2 GB cannot be counted.
  big.operands[0] = imm_operand(0x7FFFFFFF);
  // 0x7FFFFFFF dwords are nearly 8 GB, past what the signed 32-bit size can hold. The result is -1
  // instead of a wrapped number, which could have passed for a small valid size.
  EXPECT_EQ(program_size(0, 0, 32, &big, bytes{0342, 0}.data()), -1);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"attempt to reserve more than 2 GB of BSS space"});
}

TEST_F(ProgramTest, BadReservationCounts) {
  instruction ins = blank_instruction();
  ins.operands[0] = imm_operand(-4);
  // A settled pass reports a negative count; it never counts below zero.
  pass_stage = 1;
  EXPECT_EQ(program_size(0, 0, 16, &ins, bytes{0340, 0}.data()), 0);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"attempt to reserve negative quantity of BSS space"});
  // While optimisation passes still move labels it stays quiet.
  reports.clear();
  pass_stage = 0;
  EXPECT_EQ(program_size(0, 0, 16, &ins, bytes{0340, 0}.data()), 0);
  EXPECT_TRUE(reports.empty());

  // A count that lies in a segment is not a plain number. The reservation then adds nothing and
  // the rest still counts, so the result is 1 for the literal byte.
  ins.operands[0] = imm_operand(4, 2);
  pass_stage = 1;
  EXPECT_EQ(program_size(0, 0, 16, &ins, bytes{01, 0x90, 0340, 0}.data()), 1);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{
                "attempt to reserve non-constant quantity of BSS space"});
}

TEST_F(ProgramTest, EffectiveAddressDisplacements) {
  instruction ins = blank_instruction();
  ins.operands[0] = mem_operand(R_EBX, -1, 0, 8);
  ins.operands[1] = reg_op(R_EAX);
  // ModRM 0x43 is mod 01, reg eax (0), r/m ebx (3); mod 01 promises one displacement byte, and 8
  // fits it.
  EXPECT_EQ(run({01, 0x89, 0101}, ins, 32).image, (bytes{0x89, 0x43, 0x08}));
  // A relocatable byte displacement is an address field of one byte.
  ins.operands[0] = mem_operand(R_EBX, -1, 0, 8);
  ins.operands[0].segment = 4;
  // The flag asks for the byte form. Without a known final value the size of the number could not
  // justify it.
  ins.operands[0].ea_flags = EAM_DISP8;
  run_result r = run({01, 0x89, 0101}, ins, 32);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[2].type, OUT_ADDR | 1);
  EXPECT_EQ(r.calls[2].segment, 4);
  // The SIB byte travels in the same call as the ModRM byte.
  ins.operands[0] = mem_operand(R_ESP, -1, 0, 0x1000);
  ins.operands[0].segment = 4;
  ins.operands[0].wrt = 10;
  r = run({01, 0x89, 0101}, ins, 32);
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_EQ(r.calls[1].data, (bytes{0x84, 0x24}));
  EXPECT_EQ(r.calls[2].type, OUT_ADDR | 4);
  EXPECT_EQ(r.calls[2].value(), 0x1000);
  EXPECT_EQ(r.calls[2].wrt, 10);

  // In an x86 address esp cannot be the index, and with esp in both places exchanging base and
  // index does not help. The size is therefore -1.
  ins.operands[0] = mem_operand(R_ESP, R_ESP, 1);
  EXPECT_EQ(program_size(0, 0, 32, &ins, bytes{01, 0x89, 0101, 0}.data()), -1);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"invalid effective address"});
}

TEST_F(ProgramTest, OutputPathOrderAndListingForm) {
  recording_listing listing;
  encoder_current.listing = &listing;
  src_set_name(mem_strdup("probe.asm"));
  src_set_line(42);
  instruction ins = blank_instruction();
  ins.operands[0] = imm_operand(3);
  ins.operands[1] = imm_operand(0x5566, 6);
  ins.operands[2] = imm_operand(0x11223344);
  // Starting at 0x20 the pieces lie at 0x20 (opcode), 0x21 (operand 2 as a dword), 0x25 (operand 1
  // as a word) and 0x27 (three reserved bytes).
  run({01, 0x68, 042, 031, 0340}, ins, 32, 8, 0x20);

  // Every piece passes through the listing, then the debug format, then the output format, and a
  // piece finishes all three before the next one starts.
  EXPECT_EQ(events, (std::vector<std::string>{"list", "dbg", "out", "list", "dbg", "out",
                                              "list", "dbg", "out", "list", "dbg", "out"}));
  ASSERT_EQ(listing.bytes.size(), 4u);
  // A plain-number address reaches the listing as the bytes it becomes.
  EXPECT_EQ(listing.bytes[1].type, OUT_RAWDATA | 4);
  EXPECT_EQ(listing.bytes[1].data, (bytes{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(listing.bytes[1].offset, 0x21);
  // A relocatable one as it is.
  EXPECT_EQ(listing.bytes[2].type, OUT_ADDR | 2);
  EXPECT_EQ(listing.bytes[2].offset, 0x25);
  EXPECT_TRUE(listing.bytes[3].null_data);
  EXPECT_EQ(listing.bytes[3].type, OUT_RESV | 3);
  // ...while the output format keeps the address kind for plain numbers.
  EXPECT_EQ(fmt.calls[1].type, OUT_ADDR | 4);

  ASSERT_EQ(test_debug.lines.size(), 4u);
  EXPECT_EQ(test_debug.lines[0].name, "probe.asm");
  EXPECT_EQ(test_debug.lines[0].line, 42);
  EXPECT_EQ(test_debug.lines[0].segto, 8);
  EXPECT_EQ(fmt.calls[0].segto, 8);
  // The listing is a local of this test, so the global pointer to it has to go before the object
  // does.
  encoder_current.listing = nullptr;
  mem_free(src_set_name(nullptr));
}

TEST_F(ProgramTest, SizerAndGeneratorAgreeOnEveryCodeShape) {
  // The codes whose width depends on operands, BITS or optimisation, with
  // operands that make them take each of their widths.  Operands in the
  // mask take the memory form, the others a register (address codes) or
  // the value (immediate codes).
  struct shape {
    bytes program;
    // Bit i stands for operand i, and it must name the operand that the code treats as r/m: 0110
    // has r/m in operand 1, hence mask 2. With a mask of 0, all three operands get the same
    // immediate value.
    int memory_mask;
  } shapes[] = {
      {{0101}, 1}, {{0110}, 2}, {{0120}, 4}, {{0200}, 1}, {{0217}, 2}, {{0227}, 4},
      {{0300}, 1}, {{0301}, 2}, {{0302}, 4},
      {{0130}, 0}, {{0131}, 0}, {{0132}, 0}, {{0140}, 0}, {{0141}, 0}, {{0142}, 0},
      {{0133, 01, 0x81}, 0}, {{0145, 01, 0x81}, 0},
      {{034}, 0}, {{035}, 0}, {{036}, 0}, {{044}, 0}, {{045}, 0}, {{046}, 0},
      {{064}, 0}, {{065}, 0}, {{066}, 0}, {{0373}, 0}, {{037}, 0}, {{0340}, 0},
  };
  operand sized16 = imm_operand(1);
  sized16.type |= OT_SIZE16;
  operand sized32 = imm_operand(70000);
  sized32.type |= OT_SIZE32;
  // Chosen for their different lengths: bp without a displacement still needs a zero byte, 200
  // exceeds a signed byte, esp needs a SIB byte, a scaled index stands without a base, and -3 fits
  // a byte.
  const operand memory_forms[] = {
      mem_operand(R_BP), mem_operand(R_EBP, R_ESI, 4, 200), mem_operand(-1, -1, 0, 9),
      mem_operand(R_ESP), mem_operand(-1, R_EAX, 2), mem_operand(R_BX, R_SI, 1, -3),
  };
  // A value for a short form, one beyond a byte, one that must be relocated, and two whose stated
  // size overrides BITS.
  const operand values[] = {imm_operand(1), imm_operand(300), imm_operand(1, 4),
                            sized16, sized32};
  int checked = 0;
  // At -1 the signed-byte forms are off and at 1 they are on, so codes such as 0130 and 0140 take
  // both widths.
  for (int optimize : {-1, 1}) {
    settings.optimize_level = optimize;
    for (int bits : {16, 32}) {
      for (const shape& sh : shapes) {
        for (const operand& m : memory_forms) {
          for (const operand& v : values) {
            instruction ins = blank_instruction();
            for (int i = 0; i < 3; i++) {
              if (sh.memory_mask & (1 << i)) {
                ins.operands[i] = m;
              } else {
                ins.operands[i] = sh.memory_mask ? reg_op(R_ECX) : v;
              }
            }
            run_result r = run(sh.program, ins, bits);
            if (r.counted < 0) continue;  // an address this mode cannot form
            checked++;
            // Only sizes are compared here; warnings and errors raised along the way are not
            // looked at.
            EXPECT_EQ(r.counted, r.emitted)
                << "code " << std::oct << int(sh.program[0]) << std::dec
                << " bits " << bits;
          }
        }
      }
    }
  }
  // Refused addresses are skipped, so this floor shows that plenty of combinations were really
  // compared. Shapes that ignore the memory form or the value are counted again for each one.
  EXPECT_GT(checked, 1000);
}

using ProgramDeathTest = ProgramTest;

TEST_F(ProgramDeathTest, InternalInconsistenciesPanic) {
  instruction ins = blank_instruction();
  // EXPECT_EXIT runs the statement in a child process, so the panic's exit does not end the test
  // run. The messages give the code in hex: octal 013 is 0x0B and 0136 is 0x5E.
  EXPECT_EXIT(program_size(0, 0, 16, &ins, bytes{013, 0}.data()),
              testing::ExitedWithCode(3),
              "internal instruction table corrupt: instruction code 0x0B given");
  EXPECT_EXIT(generate_program(0, 0, 16, &ins, bytes{0136, 0}.data(), 0),
              testing::ExitedWithCode(3),
              "internal instruction table corrupt: instruction code 0x5E given");
  // Code 010 needs a register in operand 0, and operand 0 is still blank.
  EXPECT_EXIT(program_size(0, 0, 16, &ins, bytes{010, 0x50, 0}.data()),
              testing::ExitedWithCode(3), "invalid operand passed to regval\\(\\)");
  ins.operands[0] = reg_op(R_FS);
  EXPECT_EXIT(program_size(0, 0, 16, &ins, bytes{04, 0}.data()),
              testing::ExitedWithCode(3), "bizarre 8086 segment register received");
  ins.operands[0] = reg_op(R_DS);
  EXPECT_EXIT(program_size(0, 0, 16, &ins, bytes{07, 0}.data()),
              testing::ExitedWithCode(3), "bizarre 386 segment register received");
  ins.operands[0] = imm_operand(4, 2);
  // Sizing the same program reports an ordinary error, after which run() does not generate.
  // Reaching this point in generation means that rule was broken, so it panics instead of
  // reporting to the user.
  EXPECT_EXIT(generate_program(0, 0, 16, &ins, bytes{0340, 0}.data(), 0),
              testing::ExitedWithCode(3), "non-constant BSS size in pass two");
}
