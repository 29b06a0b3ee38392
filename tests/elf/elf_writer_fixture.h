// An ELF writer driven through its output-format operations, with the real
// symbol table and evaluator behind it: what the ELF32 and ELF64 tests
// share.  Each test writes its object to a file of its own (the cases run
// as parallel processes) and reads it back with tests/elf/elf_reader.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/corelib.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"
#include "output/formats.h"
#include "tests/support/report_log.h"

namespace elf_writer_log {

using report_log::record_report;
using report_log::reports;

}  // namespace elf_writer_log

class elf_writer_test : public ::testing::Test {
 protected:
  elf_writer_test(out_format* fmt_, int bits_) : fmt(fmt_), bits(bits_) {}

  void SetUp() override {
    using elf_writer_log::record_report;
    settings_reset();
    elf_writer_log::reports.clear();
    pass_stage = 1;
    in_absolute = 0;
    seg_reset();
    corelib_set_report(record_report);
    symtab_open();
    eval_set_context(fmt, symbol_value, &location);
    eval_set_external_test(symbol_is_external);
    path = ::testing::TempDir() + fmt->keyword + "_test_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           "_" + std::to_string(getpid()) + ".o";
    char out_name[FILE_NAME_MAX] = "";
    fmt->fmt_output_name("prog.asm", out_name, record_report);
    EXPECT_STREQ(out_name, "prog.o");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fmt->fmt_init(f, record_report, symbol_define, expr_evaluate);
    int default_bits = 16;
    text = fmt->fmt_section(nullptr, 1, &default_bits);
    EXPECT_EQ(default_bits, bits);
  }

  void TearDown() override {
    // Release the writer's state for the next test.
    if (!finished) fmt->fmt_finish(0);
    std::remove(path.c_str());
    line_scan_reset();
    symtab_close();
    settings_reset();
    pass_stage = 1;
  }

  int32_t section(const char* directive, int pass = 1) {
    std::string copy = directive;
    int section_bits = bits;
    return fmt->fmt_section(copy.data(), pass, &section_bits);
  }
  void label(const char* name, int32_t segment, int32_t offset) {
    symbol_define(name, segment, offset, nullptr, 1, 0, fmt,
                  elf_writer_log::record_report);
  }
  void global(const char* name, const char* special = nullptr) {
    symbol_mark_global(name, special, elf_writer_log::record_report);
  }
  int32_t external(const char* name) {
    int32_t seg = seg_alloc();
    global(name);
    symbol_define(name, seg, 0, nullptr, 0, 1, fmt,
                  elf_writer_log::record_report);
    return seg;
  }
  int32_t special(const char* name) {
    int32_t seg = 0, off = 0;
    EXPECT_EQ(symbol_value(name, &seg, &off), 1) << name;
    return seg;
  }

  // count locals l<i> at 4*i in .text, each followed by a 4-byte address
  // against .text or, every other one, against an external: tables many
  // times the writer's output buffer.  Then checks every symbol and every
  // relocation read back, given each relocation's text as relocations()
  // gives it.
  template <class Object>
  void check_large_tables(Object (*read)(const std::string&), int count,
                          const std::string& against_text,
                          const std::string& against_external) {
    int32_t ext = external("ext");
    for (int i = 0; i < count; ++i) {
      label(("l" + std::to_string(i)).c_str(), text, 4 * i);
      int32_t zero = 0;
      fmt->fmt_output(text, &zero, OUT_ADDR | 4, i % 2 ? ext : text, NO_SEG);
    }
    Object obj = finish_with(read);
    // null, file, abs, .text, the locals, ext.
    ASSERT_EQ(obj.symbols.size(), 4u + count + 1);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(obj.symbols[4 + i].name, "l" + std::to_string(i));
      ASSERT_EQ(obj.symbols[4 + i].sym.st_value, 4u * i);
    }
    EXPECT_EQ(obj.symbols.back().name, "ext");
    std::vector<std::string> relocs = obj.relocations(obj.sections.back().name);
    ASSERT_EQ(relocs.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      char offset[16];
      std::snprintf(offset, sizeof offset, "%04X ", 4 * i);
      ASSERT_EQ(relocs[i], offset + (i % 2 ? against_external : against_text)) << i;
    }
  }

  // Writes the object and reads it back with `read`.
  template <class Object>
  Object finish_with(Object (*read)(const std::string&)) {
    fmt->fmt_finish(0);
    finished = true;
    Object obj = read(path);
    EXPECT_EQ(obj.error, "");
    return obj;
  }

  out_format* fmt;
  int bits;  // the format's default mode
  asm_location location{0, 0, 1};
  std::string path;
  int32_t text = 0;
  bool finished = false;
};
