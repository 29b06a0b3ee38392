// The as86 writer driven through its output-format operations.  Expected
// bytes follow the bin86 0.3 object layout: the fixed header, the size
// descriptor, symbols with their value-width bits, the string table headed
// by the module name, and the section streams (20h+segment, 40h+count raw
// chunks, 01h-03h relocation sizes, 80h/A0h segment and C0h/E0h symbol
// relocations).

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/corelib.h"
#include "driver/options.h"
#include "output/as86/as86.h"
#include "tests/support/report_log.h"
#include "tests/support/temp_path.h"

using report_log::reports;

using report_log::record_report;

using bytes = std::vector<uint8_t>;

static uint32_t le(const bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}

class As86Test : public ::testing::Test {
 protected:
  // A null name: the driver skipped fmt_output_name (-o was given).
  void open(const char* name = "m.asm") {
    reports.clear();
    seg_reset();
    corelib_set_report(record_report);
    char out_name[FILE_NAME_MAX] = "";
    if (name) fmt->fmt_output_name(name, out_name, record_report);
    path = test_temp_path("as86_test.o");
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fmt->fmt_init(out, record_report, nullptr, nullptr);
    int bits = 0;
    text = fmt->fmt_section(nullptr, 1, &bits);
    EXPECT_EQ(bits, 16);
    data = section(".data");
    bss = section(".bss");
  }

  int32_t section(const char* name) {
    std::string copy = name;
    int bits = 0;
    return fmt->fmt_section(copy.data(), 2, &bits);
  }
  void raw(int32_t segto, bytes b) {
    fmt->fmt_output(segto, b.data(), OUT_RAWDATA | static_cast<uint32_t>(b.size()),
                    NO_SEG, NO_SEG);
  }
  void addr(int32_t segto, int32_t value, uint32_t width, int32_t segment) {
    fmt->fmt_output(segto, &value, OUT_ADDR | width, segment, NO_SEG);
  }
  void rel(int32_t segto, uint32_t kind, int32_t value, uint32_t to_end,
           int32_t segment) {
    fmt->fmt_output(segto, &value, kind | to_end, segment, NO_SEG);
  }

  bytes finish() {
    fmt->fmt_finish(0);
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Where the section streams begin: the header length field.
  static bytes streams(const bytes& file) {
    return bytes(file.begin() + le(file, 5, 4), file.end());
  }

  out_format* fmt = as86_output_format();
  std::string path;
  int32_t text = 0, data = 0, bss = 0;
};

TEST_F(As86Test, SectionNamesMustBeExact) {
  open();
  EXPECT_NE(text, data);
  EXPECT_NE(data, bss);
  EXPECT_EQ(section(".text"), text);
  for (const char* name : {".text ", ".Data", ".bss align=4", ".rodata", ""})
    EXPECT_EQ(section(name), -1) << '"' << name << '"';
  EXPECT_STREQ(fmt->keyword, "as86");
  EXPECT_STREQ(fmt->long_name, "Linux as86 (bin86 version 0.3) object files");
  finish();
}

TEST_F(As86Test, ModuleNameIsInputWithoutLastExtension) {
  struct row {
    const char* input;
    const char* module;
  };
  for (const row& r : {row{"prog.asm", "prog"}, row{"dir.d/a.b.s", "dir.d/a.b"},
                       row{"noext", "noext"}}) {
    SCOPED_TRACE(r.input);
    open(r.input);
    bytes file = finish();
    std::string module(reinterpret_cast<const char*>(file.data()) + 31);
    EXPECT_EQ(module, r.module);
    EXPECT_EQ(le(file, 13, 2), module.size() + 1);
  }
  // Without fmt_output_name the module is named after the driver's input.
  std::strcpy(input_name, "from/driver.asm");
  open(nullptr);
  bytes file = finish();
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data()) + 31, "from/driver");
  input_name[0] = 0;

  char out_name[FILE_NAME_MAX] = "";
  fmt->fmt_output_name("prog.asm", out_name, record_report);
  EXPECT_STREQ(out_name, "prog.o");
}

// Raw bytes around relocations stay separate runs; a run that follows a run
// is one run (chunked only at 64 bytes).  Segment relocations carry 2-byte
// values at size 2 and 4-byte values otherwise, relative ones A0h + code.
TEST_F(As86Test, SegmentRelocationStream) {
  open();
  raw(text, {0xB8});
  raw(text, {0x11});
  addr(text, 0x20, 1, data);                  // 01, 83, 4-byte value
  addr(text, 0x1234, 2, text);                // 02, 80, 2-byte value
  rel(text, OUT_REL2ADR, 0x10, 2, data);      // A3, 10h
  rel(text, OUT_REL4ADR, 0x10, 4, bss);       // 03, A3, 10h + data size (2)
  raw(text, {0xC3});
  raw(data, {0xAA, 0xBB});
  EXPECT_TRUE(reports.empty());
  bytes s = streams(finish());
  EXPECT_EQ(s, (bytes{0x20, 0x42, 0xB8, 0x11,
                      0x01, 0x83, 0x20, 0x00, 0x00, 0x00,
                      0x02, 0x80, 0x34, 0x12,
                      0xA3, 0x10, 0x00,
                      0x03, 0xA3, 0x12, 0x00, 0x00, 0x00,
                      0x41, 0xC3,
                      0x23, 0x42, 0xAA, 0xBB, 0x00}));
}

// Symbol relocations: offset codes 0-3 by the unsigned value, a 2-byte
// symbol number (and 04h in the record byte) above 255.
TEST_F(As86Test, SymbolRelocationStream) {
  open();
  std::vector<int32_t> ext;
  for (int i = 0; i < 300; ++i) {
    ext.push_back(seg_alloc());
    std::string name = "e" + std::to_string(i);
    fmt->fmt_symbol(name.c_str(), ext.back(), 0, 1, nullptr);
  }
  addr(text, 0, 2, ext[1]);
  addr(text, 0xFF, 2, ext[2]);
  addr(text, 0x100, 2, ext[255]);
  addr(text, -1, 2, ext[256]);
  rel(text, OUT_REL2ADR, 0x10000, 2, ext[299]);
  bytes file = finish();
  EXPECT_EQ(le(file, 25 + 4, 2), 300u);
  EXPECT_EQ(le(file, 9, 4), 10u);  // five 2-byte fields
  bytes s = streams(file);
  EXPECT_EQ(s, (bytes{0x20, 0x02, 0xC0, 0x01,
                      0xC1, 0x02, 0xFF,
                      0xC2, 0xFF, 0x00, 0x01,
                      0xC7, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                      0xE7, 0x2B, 0x01, 0x00, 0x00, 0x01, 0x00,
                      0x23, 0x00}));
}

// Sizes above 0FFFFh switch the descriptor and widen the size fields.
TEST_F(As86Test, LargeSectionsWidenSizeFields) {
  struct row {
    uint32_t text_len, data_len, descriptor;
  };
  for (const row& r : {row{0x10000, 0, 0x83000000}, row{0xFFFF, 0x10000, 0xC2000000},
                       row{0x10001, 0x10001, 0xC3000000}}) {
    SCOPED_TRACE(r.descriptor);
    open("m");
    raw(text, bytes(r.text_len, 0x90));
    raw(data, bytes(r.data_len, 0x00));
    bytes file = finish();
    EXPECT_EQ(le(file, 21, 4), r.descriptor);
    size_t at = 25;
    int text_field = r.text_len > 0xFFFF ? 4 : 2;
    int data_field = r.data_len > 0xFFFF ? 4 : 2;
    EXPECT_EQ(le(file, at, text_field), r.text_len);
    at += static_cast<size_t>(text_field);
    EXPECT_EQ(le(file, at, data_field), r.data_len);
    at += static_cast<size_t>(data_field);
    EXPECT_EQ(le(file, at, 2), 0u);  // no symbols
    EXPECT_EQ(le(file, 5, 4), at + 2 + 2);  // "m" and its zero byte
    EXPECT_EQ(le(file, 9, 4), r.text_len + r.data_len);
    // 64-byte chunks: the stream is the bytes plus one byte per chunk.
    size_t chunks = (r.text_len + 63) / 64 + (r.data_len + 63) / 64;
    EXPECT_EQ(file.size(), at + 4 + 3 + r.text_len + r.data_len + chunks);
  }
}

TEST_F(As86Test, OutputCallsAndTheirMessages) {
  open();
  int32_t foreign = seg_alloc();
  uint8_t b = 0;
  raw(foreign, {0xC3});
  fmt->fmt_output(bss, nullptr, OUT_RESV | 4, NO_SEG, NO_SEG);
  raw(bss, {1});
  fmt->fmt_output(NO_SEG, nullptr, OUT_RESV | 4, NO_SEG, NO_SEG);
  addr(NO_SEG, 0, 2, NO_SEG);
  fmt->fmt_output(text, &b, OUT_RAWDATA | 1, foreign, NO_SEG);
  rel(text, OUT_REL2ADR, 0, 2, text);
  rel(data, OUT_REL4ADR, 0, 4, data);
  addr(text, 0, 2, foreign + 1);
  rel(text, OUT_REL2ADR, 0, 2, foreign + 1);
  rel(text, OUT_REL2ADR, 0x100, 2, NO_SEG);
  int32_t value = 0;
  fmt->fmt_output(text, &value, OUT_ADDR | 2, NO_SEG, foreign + 1);
  fmt->fmt_output(data, nullptr, OUT_RESV | 2, NO_SEG, NO_SEG);
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "warning: attempt to assemble code in segment " +
                    std::to_string(foreign) + ": defaulting to `.text'",
                "warning: attempt to initialise memory in the BSS section: "
                "ignored",
                "error: attempt to assemble code in [ABSOLUTE] space",
                "panic: OUT_RAWDATA with other than NO_SEG",
                "panic: intra-segment OUT_REL2ADR",
                "panic: intra-segment OUT_REL4ADR",
                "error: as86 format does not support segment base references",
                "error: as86 format does not support segment base references",
                "error: as86 format does not support relative references to "
                "absolute addresses",
                "error: WRT not supported by as86 output format",
                "warning: uninitialised space declared in data section: "
                "zeroing",
            }));
}

TEST_F(As86Test, SymbolMessagesAndBssFolding) {
  open();
  fmt->fmt_symbol("f", text, 0, 3, "function");
  fmt->fmt_symbol("..x", text, 0, 0, nullptr);
  fmt->fmt_symbol("..@y", text, 1, 0, nullptr);
  fmt->fmt_symbol("z", bss, 0x20, 1, nullptr);
  raw(data, bytes(0xF0, 0));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "error: as86 format does not support any special "
                         "symbol types",
                         "error: unrecognised special symbol `..x'"}));
  bytes file = finish();
  // f (exported: 80h, no value), ..@y (4000h, 1), z (.data at F0h + 20h:
  // 8083h).
  size_t at = 25 + 4;
  EXPECT_EQ(le(file, at, 2), 3u);
  EXPECT_EQ(le(file, at + 4, 2), 0x0080u);
  EXPECT_EQ(le(file, at + 8, 2), 0x4000u);
  EXPECT_EQ(file.at(at + 10), 1);
  EXPECT_EQ(le(file, at + 13, 2), 0x8083u);
  EXPECT_EQ(le(file, at + 15, 2), 0x110u);
}

TEST_F(As86Test, OddRelocationWidthIsAPanic) {
  open();
  addr(text, 0, 3, data);
  EXPECT_TRUE(reports.empty());
  finish();
  EXPECT_EQ(reports, (std::vector<std::string>{"panic: bizarre relocation size 3"}));
}

// Symbol numbers, name offsets and both counts are 16-bit fields: more
// cannot be written without corrupting the file.
TEST_F(As86Test, SixteenBitLimitsAreFatal) {
  open();
  std::string long_name(0x10000, 'n');  // + "m" and two zero bytes
  fmt->fmt_symbol(long_name.c_str(), text, 0, 0, nullptr);
  finish();
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "fatal: symbol names too long for the as86 format "
                         "(65539 bytes)"}));

  open();
  for (int i = 0; i < 0x10000; ++i) fmt->fmt_symbol("", text, 0, 0, nullptr);
  finish();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], "fatal: too many symbols for the as86 format (65536)");
}
