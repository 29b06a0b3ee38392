#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/float_const.h"
#include "tests/frontend/report_capture.h"

// Bytes as lower-case hex, lowest address first.
static std::string hex(const uint8_t* bytes, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

static const char OVERFLOW[] = "overflow";

// The bytes of text in one size, or OVERFLOW after the overflow error.
static std::string convert(const char* text, int size, int sign = 1) {
  uint8_t out[10];
  captured_reports.clear();
  int ok = float_const(text, sign, out, size, capture_report);
  if (!ok) {
    EXPECT_EQ(captured_reports.size(), 1u) << text;
    if (captured_reports.size() == 1) {
      EXPECT_EQ(captured_reports[0].flags, SEV_ERROR);
      EXPECT_EQ(captured_reports[0].text, "overflow in floating-point constant");
    }
    EXPECT_EQ(hex(out, size), std::string(2 * size, '0')) << "failure leaves zeros";
    return OVERFLOW;
  }
  EXPECT_TRUE(captured_reports.empty()) << text;
  return hex(out, size);
}

struct float_case {
  const char* text;
  const char* single_bytes;
  const char* double_bytes;
  const char* extended_bytes;
};

// Expected bytes: the correctly rounded IEEE encodings (as the C library's
// strtof/strtod/strtold give them), which the conversion matches for these
// inputs.  Out-of-range values follow the conversion's own rules: overflow
// is an error, and a value below the smallest denormal is zero.
TEST(FloatConst, KnownValuesInAllSizes) {
  const float_case cases[] = {
      {"1.0", "0000803f", "000000000000f03f", "0000000000000080ff3f"},
      {"0.1", "cdcccc3d", "9a9999999999b93f", "cdccccccccccccccfb3f"},
      {"1.5e2", "00001643", "0000000000c06240", "00000000000000960640"},
      {"1e400", OVERFLOW, OVERFLOW, "e6f99fcbc83f76da2f45"},
      {"1e-400", "00000000", "0000000000000000", "fafa1ec9077efe95ce3a"},
      {"1e5", "0050c347", "00000000006af840", "00000000000050c30f40"},
      {"0.0", "00000000", "0000000000000000", "00000000000000000000"},
      {"00.000", "00000000", "0000000000000000", "00000000000000000000"},
      {"0.000e999999", "00000000", "0000000000000000", "00000000000000000000"},
      {"2.5", "00002040", "0000000000000440", "00000000000000a00040"},
      {"0.5e1", "0000a040", "0000000000001440", "00000000000000a00140"},
      {"100.0e-2", "0000803f", "000000000000f03f", "0000000000000080ff3f"},
      {"1.e5", "0050c347", "00000000006af840", "00000000000050c30f40"},
      {"3.25e-7", "a97bae34", "6b4eb91d75cf953e", "395673caeda87baee93f"},
      {"0.3", "9a99993e", "333333333333d33f", "9a99999999999999fd3f"},
      {"123456789.0", "a379eb4c", "00000054346f9d41", "00000000a0a279eb1940"},
      {"65536.0", "00008047", "000000000000f040", "00000000000000800f40"},
      {"1e300", OVERFLOW, "9c7500883ce4377e", "2dddac0340e421bfe343"},
      // Largest finite values, and just past the single range.
      {"3.4028235e38", "ffff7f7f", "f8af4de5ffffef47", "bfc17f6d2affffff7e40"},
      // Rounds past the largest single: the carry raises the exponent to
      // infinity, as IEEE rounding to nearest does.
      {"3.4028236e38", "0000807f", "bca714f5ffffef47", "e2e13da5a8ffffff7e40"},
      {"3.5e38", OVERFLOW, "7bcdd3c4f874f047", "d6d76b9e26c6a7837f40"},
      {"1.7976931348623157e308", OVERFLOW, "ffffffffffffef7f", "acf7fffffffffffffe43"},
      {"1.18973149535723176502e4932", OVERFLOW, OVERFLOW, "fffffffffffffffffe7f"},
      {"1e4932", OVERFLOW, OVERFLOW, "cdf67e5ca9b22cd7fe7f"},
      // Smallest normals, denormals, and denormals rounding up to the
      // smallest normal.
      {"2.2250738585072014e-308", "00000000", "0000000000001000", "4600000000000080013c"},
      {"1.1754942e-38", "ffff7f00", "a1d61dbbffff0f38", "3c05b5eed8fdffff803f"},
      {"1.1754943e-38", "00008000", "fbd9c9e8ffff0f38", "b3d8cf4e46ffffff803f"},
      {"2.2250738585072011e-308", "00000000", "ffffffffffff0f00", "d5f6ffffffffffff003c"},
      {"1e-310", "00000000", "2be6708b68120000", "a37e5831875b4493f93b"},
      {"1e-4940", "00000000", "0000000000000000", "628e2763060000000000"},
      {"3.3621031431120935062e-4932", "00000000", "0000000000000000", "00000000000000800100"},
      {"3.3621031431120935e-4932", "00000000", "0000000000000000", "efffffffffffff7f0000"},
      // 40 significant digits: the first 28 are kept, all count for the
      // exponent.
      {"1234567890123456789012345678901234567890.0", OVERFLOW, "e006ae0349060d48",
       "eefc36701d4832e88040"},
      {"0.1234567890123456789012345678901234567890", "ead6fc3d", "5ff64637dd9abf3f",
       "e2f8b237bae9d6fcfb3f"},
      // Leading zeros after the point only move the exponent.
      {"0.0000000000000000000000000000000000000000000000000000000000000000000001e70",
       "0000803f", "000000000000f03f", "0000000000000080ff3f"},
      // An exponent without digits counts as 0; text after it is ignored.
      {"1.5e", "0000c03f", "000000000000f83f", "00000000000000c0ff3f"},
      {"1e-", "0000803f", "000000000000f03f", "0000000000000080ff3f"},
      {"1.5e1x", "00007041", "0000000000002e40", "00000000000000f00240"},
  };
  for (const float_case& c : cases) {
    EXPECT_EQ(convert(c.text, 4), c.single_bytes) << c.text;
    EXPECT_EQ(convert(c.text, 8), c.double_bytes) << c.text;
    EXPECT_EQ(convert(c.text, 10), c.extended_bytes) << c.text;
  }
}

// Where the conversion parts from correct rounding, its own result stands:
// the truncating scaling and the floor for values below the smallest
// denormal give these bytes (correct rounding would give 4e82144b,
// 01000000 and 0100000000000000).
TEST(FloatConst, ProcedureRatherThanHostRounding) {
  EXPECT_EQ(convert("9732685.5", 4), "4d82144b");
  EXPECT_EQ(convert("1e-45", 4), "00000000");
  EXPECT_EQ(convert("4.9e-324", 8), "0000000000000000");
}

TEST(FloatConst, DigitsAfterTheTwentyEighthAreDropped) {
  for (int size : {4, 8, 10}) {
    EXPECT_EQ(convert("12345678901234567890123456789999999999999.0", size),
              convert("12345678901234567890123456780000000000000.0", size));
    EXPECT_EQ(convert("1.0000000000000000000000000009", size), convert("1.0", size));
  }
  EXPECT_EQ(convert("12345678901234567890123456789999999999999.0", 8), "4cc44ca2ed234248");
  // 1 + 2^-64 lies halfway between two extended values and is
  // 1.00000000000000000005421010862...: the 29th digit would carry the value
  // past the halfway point (a correct conversion rounds up), the first 28
  // keep it below.
  EXPECT_EQ(convert("1.0000000000000000000542101089", 10), "0000000000000080ff3f");
  EXPECT_EQ(convert("1.000000000000000000054210109", 10), "0100000000000080ff3f");
}

TEST(FloatConst, Sign) {
  EXPECT_EQ(convert("1.0", 4, -1), "000080bf");
  EXPECT_EQ(convert("2.5", 8, -1), "00000000000004c0");
  EXPECT_EQ(convert("1.0", 10, -1), "0000000000000080ffbf");
  // Zero, and values too small to represent, carry no sign.
  EXPECT_EQ(convert("0.0", 8, -1), "0000000000000000");
  EXPECT_EQ(convert("1e-400", 8, -1), "0000000000000000");
}

TEST(FloatConst, HugeExponentsStayFinite) {
  EXPECT_EQ(convert("1e99999999999999999999", 10), OVERFLOW);
  EXPECT_EQ(convert("1e-99999999999999999999", 10), "00000000000000000000");
  std::string many_zeros = "0." + std::string(200000, '0') + "1e200000";
  EXPECT_EQ(convert(many_zeros.c_str(), 4), "cdcccc3d");
  // More digits than the exponent bound, cancelled by the exponent.
  std::string many_digits = "1" + std::string(1500000, '0') + ".0e-1500000";
  EXPECT_EQ(convert(many_digits.c_str(), 4), "0000803f");
  std::string small = "0." + std::string(1500000, '0') + "25e1500001";
  EXPECT_EQ(convert(small.c_str(), 4), "00002040") << "2.5";
}

TEST(FloatConst, Errors) {
  struct error_case {
    const char* text;
    const char* message;
  };
  const error_case cases[] = {
      {"1.2.3", "too many periods in floating-point constant"},
      {"..", "too many periods in floating-point constant"},
      {"1.5x", "floating-point constant: `x' is invalid character"},
      {"1.5-3", "floating-point constant: `-' is invalid character"},
      {"0x1.8", "floating-point constant: `x' is invalid character"},
  };
  for (const error_case& c : cases) {
    for (int size : {4, 8, 10}) {
      uint8_t out[10];
      for (uint8_t& b : out) b = 0xAA;
      captured_reports.clear();
      EXPECT_EQ(float_const(c.text, 1, out, size, capture_report), 0) << c.text;
      ASSERT_EQ(captured_reports.size(), 1u) << c.text;
      EXPECT_EQ(captured_reports[0].flags, SEV_ERROR);
      EXPECT_EQ(captured_reports[0].text, c.message);
      EXPECT_EQ(hex(out, size), std::string(2 * size, '0')) << c.text;
    }
  }

  uint8_t out[10];
  captured_reports.clear();
  EXPECT_EQ(float_const("1.0", 1, out, 5, capture_report), 0);
  ASSERT_EQ(captured_reports.size(), 1u);
  EXPECT_EQ(captured_reports[0].flags, SEV_PANIC);
  EXPECT_EQ(captured_reports[0].text, "strange value 5 passed to float_const");
}
