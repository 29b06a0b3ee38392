/*
 * Checks the support routines of an assembler against fixed inputs and expected results, from
 * number parsing and file naming to the raa and saa containers. Diagnostics are gathered by a
 * report_capture and compared word for word, so message text and position prefix must not change
 * unnoticed. Calls that end the run go inside exit_status_of, which yields 1 for a fatal error and
 * 3 for a panic. Source position, pass stage and segment numbers are shared state, which tests set
 * before the calls that depend on it.
 */
#include "core/corelib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_harness.h"

namespace {

// The value is signed 32 bits, so text for 0xFFFFFFFF is listed as -1.
struct number_case {
  const char* text;
  int32_t value;
  int error;
};

TEST(ReadNumber, RadixesAndErrors) {
  report_capture capture;
  // The radix comes from a prefix (0x, $) or a suffix (h, q, o, b), otherwise it is decimal; 19q
  // fails because 9 is not octal. Blanks may lead but not follow the sign, and a comma ends the
  // number.
  const number_case cases[] = {
      {"0x1F", 31, 0},       {"0X1f", 31, 0},   {"1Fh", 31, 0},
      {"1fH", 31, 0},        {"$1F", 31, 0},    {"31", 31, 0},
      {"777q", 511, 0},      {"777o", 511, 0},  {"777Q", 511, 0},
      {"1010b", 10, 0},      {"0h", 0, 0},      {"0b", 0, 0},
      {"  -12", -12, 0},     {"-0x10", -16, 0}, {"0ah", 10, 0},
      {"42,rest", 42, 0},    {"4294967295", -1, 0},
      {"0FFFFFFFFh", -1, 0}, {"0x", 0, 1},      {"h", 0, 1},
      {"$", 0, 1},           {"", 0, 1},        {"12a", 0, 1},
      {"1e5", 0, 1},         {"19q", 0, 1},     {"102b", 0, 1},
      {"0x1G", 0, 1},        {"- 5", 0, 1},     {"1$", 0, 1},
  };
  for (const number_case& c : cases) {
    // Starts at neither 0 nor 1, so the check below also proves that success writes 0.
    int error = -1;
    EXPECT_EQ(read_number(c.text, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_EQ(capture.take(), "");
}

// The 0b prefix and '_' between digits, beside the forms whose meaning
// must not change (0bh and 0b1h are hexadecimal, 0b alone is zero).
TEST(ReadNumber, BinaryPrefixAndDigitSeparators) {
  report_capture capture;
  // A closing h wins over the 0b prefix: 0b1h is the hex digits b and 1, or 177. A separator may
  // follow a prefix or digit, be doubled or come last, but not open an unprefixed number or split
  // a prefix.
  const number_case cases[] = {
      {"0b1010", 10, 0},       {"0B11", 3, 0},         {"0b_1_1", 3, 0},
      {"0bh", 11, 0},          {"0b1h", 0xB1, 0},      {"0B1H", 0xB1, 0},
      {"0b", 0, 0},            {"0B", 0, 0},           {"1010_0101b", 0xA5, 0},
      {"0x_FFFF_0000", -65536, 0}, {"1_000_000", 1000000, 0},
      {"7_7_7q", 511, 0},      {"$f_f", 255, 0},       {"0_ffh", 255, 0},
      {"-0b1", -1, 0},         {"1__2", 12, 0},        {"12_", 12, 0},
      {"0b12", 0, 1},          {"0b1010b", 0, 1},      {"0x_", 0, 1},
      {"0b_", 0, 1},           {"_1", 0, 1},           {"0_x1", 0, 1},
      {"0b1e", 0, 1},
  };
  for (const number_case& c : cases) {
    int error = -1;
    EXPECT_EQ(read_number(c.text, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_EQ(capture.take(), "");
  // Separators do not count towards the 32 bits.
  int error = -1;
  EXPECT_EQ(read_number("0b1111_1111_1111_1111_1111_1111_1111_1111", &error),
            -1);
  EXPECT_EQ(capture.take(), "");
}

TEST(ReadNumber, OverflowWarnsAndWraps) {
  report_capture capture;
  src_set_name(mem_strdup("n.asm"));
  src_set_line(3);
  // The result is the number modulo 2^32: 4294967301 is 2^32 + 5 and gives 5; 40000000000q is 4 *
  // 8^10 = 2^32 and gives 0.
  const number_case cases[] = {
      {"4294967296", 0, 0},
      {"4294967301", 5, 0},
      {"0x100000000", 0, 0},
      {"100000001h", 1, 0},
      {"40000000000q", 0, 0},
      {"111111111111111111111111111111111b", -1, 0},
  };
  for (const number_case& c : cases) {
    int error = -1;
    EXPECT_EQ(read_number(c.text, &error), c.value) << c.text;
    EXPECT_EQ(error, 0) << c.text;
    // Taking the text empties the capture, so each case must produce exactly one message.
    EXPECT_EQ(capture.take(),
              std::string("n.asm:3: warning: numeric constant ") + c.text +
                  " does not fit in 32 bits\n");
  }
}

// At 64 bits every radix reads up to 2^64-1 whole; one step beyond warns
// and wraps.
TEST(ReadNumber, SixtyFourBitLimitsPerRadix) {
  report_capture capture;
  src_set_name(mem_strdup("n.asm"));
  src_set_line(4);
  struct wide_case {
    const char* text;
    uint64_t value;
    bool overflow;
  };
  // The octal limit is a 1 and 21 sevens, 1 + 21 * 3 = 64 one bits; a 2 and 21 zeros is 2 * 2^63 =
  // 2^64 and wraps to 0. The last row would overflow at 32 bits.
  const wide_case cases[] = {
      {"18446744073709551615", ~0ull, false},
      {"18446744073709551616", 0, true},
      {"18446744073709551621", 5, true},
      {"0xFFFFFFFFFFFFFFFF", ~0ull, false},
      {"10000000000000001h", 1, true},
      {"1777777777777777777777q", ~0ull, false},
      {"2000000000000000000000q", 0, true},
      {"0b1111111111111111111111111111111111111111111111111111111111111111", ~0ull, false},
      {"0b1_0000000000000000000000000000000000000000000000000000000000000000", 0, true},
      {"4294967296", 0x100000000ull, false},
  };
  for (const wide_case& c : cases) {
    int error = -1;
    EXPECT_EQ(static_cast<uint64_t>(read_number_span_wide(c.text, strlen(c.text), 64, &error)),
              c.value)
        << c.text;
    EXPECT_EQ(error, 0) << c.text;
    EXPECT_EQ(capture.take(),
              c.overflow ? std::string("n.asm:4: warning: numeric constant ") + c.text +
                               " does not fit in 64 bits\n"
                         : std::string())
        << c.text;
  }
  // The 32-bit width keeps its sign-extended results.
  int error = -1;
  EXPECT_EQ(read_number_span_wide("0xFFFFFFFF", 10, 32, &error), -1);
}

TEST(ReadNumber, OverflowWarningIsSwitchableAndSkippedInFinalPass) {
  report_capture capture;
  int error;
  // Stage 2 alone silences the warning here. Going back to stage 1 before using the switch makes
  // sure the second silence comes from the setting.
  pass_stage = 2;
  read_number("4294967296", &error);
  EXPECT_EQ(capture.take(), "");
  pass_stage = 1;
  settings.warning_off[WARN_NUMBER_OVERFLOW] = 1;
  read_number("4294967296", &error);
  EXPECT_EQ(capture.take(), "");
}

// Packing goes from the low byte up: a is 0x61 and b is 0x62, so ab gives 0x61 + 0x62 * 256 =
// 0x6261.
TEST(ReadCharConst, FirstCharacterIsLowestByte) {
  int warn = -1;
  EXPECT_EQ(read_char_const("ab", 2, &warn), 0x6261);
  EXPECT_EQ(warn, 0);
  EXPECT_EQ(read_char_const("abcd", 4, &warn), 0x64636261);
  EXPECT_EQ(warn, 0);
  // Beyond four the later characters are shifted out.
  EXPECT_EQ(read_char_const("abcde", 5, &warn), 0x64636261);
  EXPECT_EQ(warn, 1);
  // A byte with its top bit set must not be sign-extended, or this would be -1.
  EXPECT_EQ(read_char_const("\xff", 1, &warn), 0xFF);
}

TEST(Strings, CaseInsensitiveCompare) {
  EXPECT_EQ(str_icmp("ABC", "abd"), -1);
  EXPECT_EQ(str_icmp("abd", "ABC"), 1);
  EXPECT_EQ(str_icmp("MixEd", "mIxeD"), 0);
  EXPECT_EQ(str_icmp("ab", "abc"), -1);
  EXPECT_EQ(str_icmp("", ""), 0);
  // Unsigned: a high byte sorts above ASCII.
  EXPECT_EQ(str_icmp("\xe9", "z"), 1);
  EXPECT_EQ(str_nicmp("abcX", "ABCy", 3), 0);
  EXPECT_EQ(str_nicmp("abcX", "ABCy", 4), -1);
  EXPECT_EQ(str_nicmp("ab", "AB", 10), 0);
}

// Text already enclosed in a matching pair is left alone. Otherwise it gets double quotes, or
// single ones when it contains a double quote. A lone quote character is no pair and is wrapped
// too.
TEST(Strings, QuoteString) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"done\"", "\"done\""}, {"'done'", "'done'"},
      {"plain", "\"plain\""},   {"say \"hi\"", "'say \"hi\"'"},
      {"\"", "'\"'"},           {"'", "\"'\""},
      {"", "\"\""},             {"\"half", "'\"half'"},
      {"'mixed\"", "''mixed\"'"},
  };
  for (const auto& c : cases) {
    char* text = mem_strdup(c.in);
    // Takes the address of the pointer so that the string can be replaced by a longer one; the
    // text is therefore a heap copy, freed through the updated pointer.
    quote_string(&text);
    EXPECT_STREQ(text, c.out) << c.in;
    mem_free(text);
  }
}

TEST(Strings, CopiesAndConcatenation) {
  char* part = mem_strndup("abcdef", 3);
  EXPECT_STREQ(part, "abc");
  char* joined = concat_alloc(part, "xyz");
  EXPECT_STREQ(joined, "abcxyz");
  mem_free(part);
  mem_free(joined);
  mem_free(nullptr);
}

// The text from the last dot on is replaced, so a.b.c with .x gives a.b.x; without a dot the
// extension is added. If the result equals the input name, writing it would destroy the source, so
// vekt.out is used with a warning.
TEST(OutputExtension, Rules) {
  report_capture capture;
  struct {
    const char* input;
    const char* extension;
    const char* output;
    const char* warning;
  } cases[] = {
      {"foo.asm", ".o", "foo.o", ""},
      {"src.d/foo", ".o", "src.o", ""},
      {"foo", ".obj", "foo.obj", ""},
      {"foo.", "", "foo", ""},
      {".hidden", ".o", ".o", ""},
      {"a.b.c", ".x", "a.b.x", ""},
      {"foo.asm", ".asm", "vekt.out",
       "vekt: warning: file name already ends in `.asm': output will be in "
       "`vekt.out'\n"},
      {"foo", "", "vekt.out",
       "vekt: warning: file name already has no extension: output will be in "
       "`vekt.out'\n"},
  };
  for (const auto& c : cases) {
    // An empty buffer asks for a derived name; a name already in it is kept, as chosen.bin shows.
    char out[FILE_NAME_MAX] = "";
    set_output_extension(c.input, out, c.extension, report_diagnostic);
    EXPECT_STREQ(out, c.output) << c.input;
    EXPECT_EQ(capture.take(), c.warning) << c.input;
  }
  char given[FILE_NAME_MAX] = "chosen.bin";
  set_output_extension("foo.asm", given, ".o", report_diagnostic);
  EXPECT_STREQ(given, "chosen.bin");
}

TEST(OutputExtension, TooLongResultIsFatalNotOverrun) {
  report_capture capture;
  // The input alone fits, but the four characters of .obj bring it to FILE_NAME_MAX + 2, even
  // before the terminator.
  std::string input(FILE_NAME_MAX - 2, 'a');
  char out[FILE_NAME_MAX] = "";
  EXPECT_EQ(exit_status_of([&] {
              set_output_extension(input.c_str(), out, ".obj",
                                   report_diagnostic);
            }),
            1);
  EXPECT_EQ(capture.take(), "vekt: fatal: file name longer than 4095 characters\n");
}

TEST(Files, LittleEndianWrites) {
  FILE* f = tmpfile();
  write_le16(0x12345678, f);
  write_le32(0xA1B2C3D4, f);
  // C requires a repositioning call between writing and reading the same stream.
  rewind(f);
  unsigned char bytes[8] = {};
  ASSERT_EQ(fread(bytes, 1, 8, f), 6u);
  const unsigned char expected[6] = {0x78, 0x56, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(memcmp(bytes, expected, 6), 0);
  fclose(f);
}

TEST(Segments, EvenNumbersFromZero) {
  seg_reset();
  EXPECT_EQ(seg_alloc(), 0);
  EXPECT_EQ(seg_alloc(), 2);
  EXPECT_EQ(seg_alloc(), 4);
  seg_reset();
  EXPECT_EQ(seg_alloc(), 0);
}

// Both setters return the previous value. For the name this also hands back ownership, which is
// why later calls free the result.
TEST(SourcePosition, Check) {
  report_capture capture;
  EXPECT_EQ(src_set_name(mem_strdup("a.asm")), nullptr);
  EXPECT_EQ(src_set_line(10), 0);
  EXPECT_EQ(src_get_line(), 10);

  // These two hold the remembered position, which src_position_check compares and updates. With
  // the same name it returns the line difference, 13 - 10 = 3 or 12 - 13 = -1; a changed name
  // gives -2.
  int32_t line = 0;
  char* name = nullptr;
  EXPECT_EQ(src_position_check(&line, &name), -2);  // nothing remembered
  EXPECT_STREQ(name, "a.asm");
  EXPECT_EQ(line, 10);
  EXPECT_EQ(src_position_check(&line, &name), 0);
  src_set_line(13);
  EXPECT_EQ(src_position_check(&line, &name), 3);
  EXPECT_EQ(line, 13);
  src_set_line(12);
  EXPECT_EQ(src_position_check(&line, &name), -1);
  mem_free(src_set_name(mem_strdup("b.inc")));
  EXPECT_EQ(src_position_check(&line, &name), -2);
  EXPECT_STREQ(name, "b.inc");
  // No current name: the remembered one is dropped.
  mem_free(src_set_name(nullptr));
  EXPECT_EQ(src_position_check(&line, &name), -2);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(src_position_check(&line, &name), -2);
}

TEST(NameSearch, SortedTable) {
  const char* const table[] = {"add", "and", "mov", "nop", "xor"};
  EXPECT_EQ(name_search("add", table, 5), 0);
  EXPECT_EQ(name_search("nop", table, 5), 3);
  EXPECT_EQ(name_search("xor", table, 5), 4);
  EXPECT_EQ(name_search("MOV", table, 5), -1);  // callers lower-case first
  EXPECT_EQ(name_search("aaa", table, 5), -1);
  EXPECT_EQ(name_search("zzz", table, 5), -1);
  EXPECT_EQ(name_search("mov", table, 0), -1);
}

TEST(Raa, GrowsAtTheTopAndReadsZeroElsewhere) {
  raa* root = raa_create();
  EXPECT_EQ(raa_get(root, 1 << 30), 0);
  // The caller must go on with the returned root, since a position beyond the present range puts a
  // new node on top. The old pointer is kept to detect that.
  raa* same = raa_write(root, 4095, 7);
  EXPECT_EQ(same, root);  // still within the first leaf
  root = raa_write(root, 5000, 42);
  EXPECT_NE(root, same);  // a branch above the leaf
  EXPECT_EQ(raa_get(root, 5000), 42);
  EXPECT_EQ(raa_get(root, 4999), 0);
  EXPECT_EQ(raa_get(root, 4095), 7);
  EXPECT_EQ(raa_get(root, 1 << 30), 0);
  // Layer 1 covers 1024 leaves of 4096 positions and ends at 4194303; position 4194304 needs
  // another layer, so the root changes again.
  raa* layer1 = root;
  root = raa_write(root, 4096 * 1024 - 1, 1);  // last position of layer 1
  EXPECT_EQ(root, layer1);
  root = raa_write(root, 4096 * 1024, 2);
  EXPECT_NE(root, layer1);
  root = raa_write(root, INT32_MAX, -9);
  EXPECT_EQ(raa_get(root, INT32_MAX), -9);
  EXPECT_EQ(raa_get(root, INT32_MAX - 1), 0);
  EXPECT_EQ(raa_get(root, 4096 * 1024 - 1), 1);
  EXPECT_EQ(raa_get(root, 4096 * 1024), 2);
  EXPECT_EQ(raa_get(root, 5000), 42);
  EXPECT_EQ(raa_get(root, 4095), 7);
  raa_destroy(root);
}

TEST(Raa, NegativeWriteIsAPanic) {
  report_capture capture;
  raa* root = raa_create();
  // The panic leaves the call before the assignment, so root still refers to the created array and
  // can be destroyed below.
  EXPECT_EQ(exit_status_of([&] { root = raa_write(root, -1, 0); }), 3);
  EXPECT_EQ(capture.take(), "vekt: panic: negative position in raa_write\n");
  raa_destroy(root);
}

// Lists the size of each contiguous run of bytes. It leaves the cursor at the end, so a caller
// must rewind before reading elements.
std::vector<int32_t> chunk_lengths(saa* array) {
  std::vector<int32_t> lengths;
  saa_rewind(array);
  int32_t n;
  while (saa_next_chunk(array, &n)) lengths.push_back(n);
  return lengths;
}

TEST(Saa, ElementsNeverStraddleBlocks) {
  saa* array = saa_create(3);
  // A block has 8192 bytes, which hold 2730 whole elements in 8190 bytes and leave 2 unused.
  for (int i = 0; i < 2730; ++i) {
    unsigned char* e = static_cast<unsigned char*>(saa_append(array));
    e[0] = static_cast<unsigned char>(i);
    e[1] = static_cast<unsigned char>(i >> 8);
    e[2] = 0xEE;
  }
  EXPECT_EQ(chunk_lengths(array), (std::vector<int32_t>{8190}));
  saa_append(array);  // the 2731st starts a new block
  EXPECT_EQ(chunk_lengths(array), (std::vector<int32_t>{8190, 3}));
  EXPECT_EQ(saa_length(array), 2731 * 3);

  saa_rewind(array);
  int count = 0;
  while (unsigned char* e = static_cast<unsigned char*>(saa_next(array))) {
    // The last element was appended without being filled, so it is only counted.
    if (count < 2730) {
      EXPECT_EQ(e[0] | e[1] << 8, count);
      EXPECT_EQ(e[2], 0xEE);
    }
    ++count;
  }
  EXPECT_EQ(count, 2731);
  saa_destroy(array);
}

TEST(Saa, AppendedBytesFillEachBlock) {
  saa* array = saa_create(3);
  std::vector<unsigned char> bytes(8191);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(i * 7);
  saa_append_bytes(array, bytes.data(), 8191);
  EXPECT_EQ(chunk_lengths(array), (std::vector<int32_t>{8190, 1}));
  // An element still fits in the partly used second block.
  saa_append(array);
  // A null source still extends the array, while zero and negative lengths add nothing: the second
  // block ends with 1 + 3 + 2 = 6 bytes.
  saa_append_bytes(array, nullptr, 2);
  saa_append_bytes(array, bytes.data(), 0);
  saa_append_bytes(array, bytes.data(), -5);
  EXPECT_EQ(chunk_lengths(array), (std::vector<int32_t>{8190, 6}));

  std::vector<unsigned char> back(8191);
  saa_rewind(array);
  saa_read_bytes(array, back.data(), 8191);
  EXPECT_EQ(back, bytes);
  saa_destroy(array);

  saa* one = saa_create(1);
  saa_append_bytes(one, nullptr, 10000);
  EXPECT_EQ(chunk_lengths(one), (std::vector<int32_t>{8192, 1808}));
  saa_destroy(one);
}

TEST(Saa, RandomAccessAcrossBlocks) {
  saa* array = saa_create(1);
  std::vector<unsigned char> bytes(20000);
  // The period 251 does not divide the block size, so a read from the wrong block gives different
  // bytes.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(i % 251);
  saa_append_bytes(array, bytes.data(), 20000);

  unsigned char out[8];
  saa_read_at(array, 8190, out, 4);  // straddles the first boundary
  EXPECT_EQ(memcmp(out, &bytes[8190], 4), 0);
  const unsigned char patch[4] = {1, 2, 3, 4};
  saa_write_at(array, 16382, patch, 4);
  saa_read_at(array, 16382, out, 4);
  EXPECT_EQ(memcmp(out, patch, 4), 0);
  saa_read_at(array, 100, out, 4);  // behind the cursor's block
  EXPECT_EQ(memcmp(out, &bytes[100], 4), 0);

  // Copies stop at the end of the array; no growth.
  memset(out, 0xAA, sizeof out);
  // Only two of the four bytes fit before 20000; the read then fills out[0] and out[1] and leaves
  // the rest at 0xAA.
  saa_write_at(array, 19998, patch, 4);
  EXPECT_EQ(saa_length(array), 20000);
  saa_read_at(array, 19998, out, 8);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 0xAA);
  saa_read_at(array, 20000, out, 1);
  EXPECT_EQ(out[0], 1);
  saa_destroy(array);
}

// Random access shares the cursor with saa_next, so a walk from the start needs a rewind after it;
// here it resumes at element 2048.
TEST(Saa, RandomAccessMovesTheCursorBlock) {
  saa* array = saa_create(4);
  for (uint32_t i = 0; i < 4096; ++i)
    memcpy(saa_append(array), &i, 4);  // two blocks of 2048 elements
  saa_rewind(array);
  uint32_t v;
  saa_read_at(array, 0, &v, 4);
  // The cursor now stands in the block after the one read, offset kept.
  uint32_t* next = static_cast<uint32_t*>(saa_next(array));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(*next, 2048u);
  saa_destroy(array);
}

TEST(Saa, ReadsStopAtTheEnd) {
  saa* array = saa_create(2);
  saa_append_bytes(array, "abcd", 4);
  char out[8] = "xxxxxxx";
  saa_rewind(array);
  saa_read_bytes(array, out, 8);
  EXPECT_EQ(std::string(out, 5), "abcdx");
  EXPECT_EQ(saa_next(array), nullptr);
  int32_t n;
  saa_rewind(array);
  EXPECT_NE(saa_next(array), nullptr);
  EXPECT_NE(saa_next(array), nullptr);
  EXPECT_EQ(saa_next(array), nullptr);
  EXPECT_EQ(saa_next_chunk(array, &n), nullptr);

  FILE* f = tmpfile();
  // The cursor stands at the end, yet all 4 bytes are written: file output does not depend on it.
  saa_write_to_file(array, f);
  EXPECT_EQ(ftell(f), 4);
  fclose(f);
  saa_destroy(array);
}

TEST(Saa, HugeElementsPanic) {
  report_capture capture;
  // An element may fill a whole block but not exceed it, so each of these two takes its own block.
  saa* ok = saa_create(8192);
  saa_append(ok);
  saa_append(ok);
  EXPECT_EQ(chunk_lengths(ok), (std::vector<int32_t>{8192, 8192}));
  saa_destroy(ok);
  EXPECT_EQ(exit_status_of([] { saa_create(8193); }), 3);
  EXPECT_EQ(capture.take(), "vekt: panic: SAA with huge elements\n");
}

}  // namespace
