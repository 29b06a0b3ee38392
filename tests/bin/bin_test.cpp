// The flat binary writer driven through its output-format operations; the
// expected images follow from the layout rules (origin, `.data' alignment,
// relocations patched at the end).

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "output/bin/bin.h"
#include "tests/support/temp_path.h"

static std::vector<std::string> reported;

static void capture_report(int flags, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  reported.push_back(std::string(flags & 0x0F ? "error: " : "warning: ") + text);
}

using bytes = std::vector<unsigned char>;

class BinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reported.clear();
    corelib_set_report(capture_report);
    seg_reset();
    path = test_temp_path("bin_test.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fmt->fmt_init(f, capture_report, nullptr, nullptr);
    int bits = 0;
    text = fmt->fmt_section(nullptr, 1, &bits);
    EXPECT_EQ(bits, 16);
    data = section(".data");
    bss = section(".bss");
  }

  int32_t section(const char* name) {
    std::string copy = name;
    int bits = 16;
    return fmt->fmt_section(copy.data(), 1, &bits);
  }

  void raw(int32_t segto, bytes b) {
    fmt->fmt_output(segto, b.data(), OUT_RAWDATA | static_cast<uint32_t>(b.size()),
                    NO_SEG, NO_SEG);
  }
  void addr(int32_t segto, int32_t value, uint32_t width, int32_t segment,
            int32_t wrt = NO_SEG) {
    fmt->fmt_output(segto, &value, OUT_ADDR | width, segment, wrt);
  }
  void rel(int32_t segto, uint32_t kind, int32_t value, uint32_t to_end,
           int32_t segment) {
    fmt->fmt_output(segto, &value, kind | to_end, segment, NO_SEG);
  }
  void resv(int32_t segto, uint32_t n) {
    fmt->fmt_output(segto, nullptr, OUT_RESV | n, NO_SEG, NO_SEG);
  }
  void org(const char* value) {
    std::string name = "org", v = value;
    EXPECT_EQ(fmt->fmt_directive(name.data(), v.data(), 1), 1);
  }

  bytes finish() {
    fmt->fmt_finish(0);
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
  }

  out_format* fmt = bin_output_format();
  std::string path;
  int32_t text = -1, data = -1, bss = -1;
};

TEST_F(BinTest, RecordAndSegmentNumbers) {
  EXPECT_STREQ(fmt->keyword, "bin");
  EXPECT_STREQ(fmt->long_name, "flat-form binary files (e.g. DOS .COM, .SYS)");
  EXPECT_EQ(text, 0);
  EXPECT_EQ(data, 2);
  EXPECT_EQ(bss, 4);
  EXPECT_EQ(fmt->fmt_base_segment(3), 3);
  const char* expected[] = {"%define __SECT__ [section .text]",
                            "%imacro org 1+.nolist", "[org %1]", "%endmacro",
                            "%macro __VEKT_CDecl__ 1", "%endmacro", nullptr};
  for (int i = 0;; ++i) {
    ASSERT_STREQ(fmt->std_macros[i], expected[i]);
    if (!expected[i]) break;
  }
  finish();
}

TEST_F(BinTest, DataIsAlignedAfterText) {
  raw(text, {1, 2, 3, 4, 5});
  raw(data, {0xAA, 0xBB});
  EXPECT_EQ(finish(), (bytes{1, 2, 3, 4, 5, 0, 0, 0, 0xAA, 0xBB}));
  EXPECT_TRUE(reported.empty());
}

// org 100h: mov si, msg (msg at .text offset 3), then mov ax, var and
// mov eax, var (var at .data offset 1).  .text is 12 bytes, so .data starts
// at 10Ch and var lies at 10Dh.
TEST_F(BinTest, AddressesFollowOriginAndSections) {
  org("100h");
  raw(text, {0xBE});
  addr(text, 3, 2, text);
  raw(text, {0xB8});
  addr(text, 1, 2, data);
  raw(text, {0x66, 0xB8});
  addr(text, 1, 4, data);
  raw(data, {0x11, 0x22});
  EXPECT_EQ(finish(), (bytes{0xBE, 0x03, 0x01, 0xB8, 0x0D, 0x01, 0x66, 0xB8,
                             0x0D, 0x01, 0x00, 0x00, 0x11, 0x22}));
  EXPECT_TRUE(reported.empty());
}

TEST_F(BinTest, RelativeReferencesAcrossSections) {
  org("0x100");
  // call data_label (data offset 1): E8 and a 2-byte field ending the
  // instruction; .text is 3 bytes, .data starts at 104h, target 105h,
  // instruction end 103h: displacement 2.
  raw(text, {0xE8});
  rel(text, OUT_REL2ADR, 1, 2, data);
  raw(data, {0x90, 0xC3});
  EXPECT_EQ(finish(), (bytes{0xE8, 0x02, 0x00, 0x00, 0x90, 0xC3}));
}

TEST_F(BinTest, RelativeFourByteAndAbsoluteTargets) {
  org("0x1000");
  // call dword data_label (data offset 0) at .text 0: field at 1, end 5;
  // jmp 0x1000 (a plain number) at .text 5: end 8, displacement -8.
  raw(text, {0xE8});
  rel(text, OUT_REL4ADR, 0, 4, data);
  raw(text, {0xE9});
  rel(text, OUT_REL2ADR, 0x1000, 2, NO_SEG);
  raw(data, {0xC3});
  // .text is 8 bytes: .data at 1008h, displacement 1008h - 1005h = 3.
  EXPECT_EQ(finish(), (bytes{0xE8, 0x03, 0x00, 0x00, 0x00, 0xE9, 0xF8, 0xFF, 0xC3}));
}

// A relative field that is not the last part of its instruction counts
// from the instruction's end, which its length field gives.
TEST_F(BinTest, RelativeFieldCountsToTheInstructionEnd) {
  raw(text, {0xE8});
  rel(text, OUT_REL2ADR, 0, 3, data);
  raw(text, {0x00});
  raw(data, {0xC3});
  // .data at 4; instruction end 4: displacement 0.
  EXPECT_EQ(finish(), (bytes{0xE8, 0x00, 0x00, 0x00, 0xC3}));
}

TEST_F(BinTest, BssIsOnlyAddressSpace) {
  // mov ax, buf with buf at .bss offset 4, after a 2-byte reservation and
  // an initialised word that only counts.
  resv(bss, 2);
  addr(bss, 7, 2, NO_SEG);
  raw(text, {0xB8});
  addr(text, 4, 2, bss);
  // .text is 3 bytes and .data empty (so no padding is written): .bss
  // starts at 4 and buf lies at 8.
  EXPECT_EQ(finish(), (bytes{0xB8, 0x08, 0x00}));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "warning: attempt to initialise memory in the BSS section: ignored");
}

TEST_F(BinTest, BssFollowsAlignedData) {
  raw(text, {0xB8});
  addr(text, 0, 2, bss);
  raw(data, {1});
  std::string attr = ".bss align=16";
  int bits = 16;
  fmt->fmt_section(attr.data(), 2, &bits);
  // .data at 4 (1 byte), .bss at 16.
  EXPECT_EQ(finish(), (bytes{0xB8, 0x10, 0x00, 0, 1}));
  EXPECT_TRUE(reported.empty());
}

TEST_F(BinTest, ReservationInTextAndDataIsZeroed) {
  raw(text, {0x90});
  resv(text, 10);
  resv(data, 2);
  // 11 bytes of .text, one byte of padding, 2 bytes of .data.
  bytes expected(14, 0);
  expected[0] = 0x90;
  EXPECT_EQ(finish(), expected);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], "warning: uninitialised space declared in code section: zeroing");
  EXPECT_EQ(reported[1], "warning: uninitialised space declared in data section: zeroing");
}

TEST_F(BinTest, RefusedReferencesAndPlacements) {
  addr(text, 5, 2, 6);  // an EXTERN's segment
  addr(text, 7, 2, 1);  // the base of .text
  addr(text, 1, 2, NO_SEG, 3);
  raw(NO_SEG, {0x90});
  resv(NO_SEG, 4);  // reservations in absolute space are fine
  raw(40, {0xCC});  // no such segment: goes to .text
  EXPECT_EQ(finish(), (bytes{0x05, 0x00, 0x07, 0x00, 0x01, 0x00, 0xCC}));
  std::vector<std::string> expected = {
      "error: binary output format does not support external references",
      "error: binary output format does not support segment base references",
      "error: WRT not supported by binary output format",
      "error: attempt to assemble code in [ABSOLUTE] space",
      "warning: attempt to assemble code in segment 40: defaulting to `.text'",
  };
  EXPECT_EQ(reported, expected);
}

TEST_F(BinTest, SectionNamesAndAlignmentAttributes) {
  struct attr_case {
    const char* text;
    int32_t* expected_segment;
    const char* message;  // null: none
  };
  attr_case cases[] = {
      {".text", &text, nullptr},
      {".data align=16", &data, nullptr},
      {".bss ALIGN=8", &bss, nullptr},
      {".data\talign=32", &data, nullptr},
      {".text align=16", &text, "error: cannot specify an alignment to the `.text' section"},
      {".data align=3", &data, "error: argument to `align' is not a power of two"},
      {".data align=0", &data, "error: argument to `align' is not a power of two"},
      {".data align=0x10", &data, "error: argument to `align' is not numeric"},
      {".data align=", &data, "error: argument to `align' is not numeric"},
      {".data align=99999999999", &data, "error: argument to `align' is not a power of two"},
      {".data noalign", &data, nullptr},
  };
  for (const attr_case& c : cases) {
    reported.clear();
    EXPECT_EQ(section(c.text), *c.expected_segment) << c.text;
    if (c.message) {
      ASSERT_EQ(reported.size(), 1u) << c.text;
      EXPECT_EQ(reported[0], c.message);
    } else {
      EXPECT_TRUE(reported.empty()) << c.text;
    }
  }
  EXPECT_EQ(section(".DATA"), -1);
  EXPECT_EQ(section(".rodata"), -1);
  // The last good .data alignment (32) stands.
  raw(text, {1});
  raw(data, {2});
  bytes expected(33, 0);
  expected[0] = 1;
  expected[32] = 2;
  EXPECT_EQ(finish(), expected);
}

TEST_F(BinTest, OrgDirective) {
  std::string name = "org", bad = "label", upper = "ORG", v = "0x10";
  EXPECT_EQ(fmt->fmt_directive(name.data(), bad.data(), 1), 1);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "error: argument to ORG should be numeric");
  EXPECT_EQ(fmt->fmt_directive(upper.data(), v.data(), 1), 0);
  std::string other = "group";
  EXPECT_EQ(fmt->fmt_directive(other.data(), v.data(), 1), 0);
  org("7C00h");
  raw(text, {0xBB});
  addr(text, 0, 2, text);
  EXPECT_EQ(finish(), (bytes{0xBB, 0x00, 0x7C}));
}

TEST_F(BinTest, SymbolsAreRefusedOnlyWhenSpecial) {
  fmt->fmt_symbol("start", text, 0, 0, nullptr);
  fmt->fmt_symbol("start", text, 0, 1, nullptr);
  fmt->fmt_symbol("..@1.x", text, 0, 0, nullptr);
  EXPECT_TRUE(reported.empty());
  fmt->fmt_symbol("f", text, 0, 3, "function");
  fmt->fmt_symbol("..start", text, 0, 0, nullptr);
  fmt->fmt_symbol("buf", 6, 100, 2, nullptr);
  std::vector<std::string> expected = {
      "error: binary format does not support any special symbol types",
      "error: unrecognised special symbol `..start'",
      "error: binary output format does not support common variables",
  };
  EXPECT_EQ(reported, expected);
  finish();
}

TEST(BinOutputName, DropsTheExtension) {
  char out[256] = "";
  bin_output_format()->fmt_output_name("prog.asm", out, capture_report);
  EXPECT_STREQ(out, "prog");
  char given[256] = "x.com";
  bin_output_format()->fmt_output_name("prog.asm", given, capture_report);
  EXPECT_STREQ(given, "x.com");
}
