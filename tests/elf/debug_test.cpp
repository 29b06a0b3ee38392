// The ELF debug formats driven through their debug-format operations as the
// assembler and the ELF writer call them, their sections read back.  The
// LEB128 encodings are the worked examples of the DWARF standard; what gdb
// and the DWARF readers make of whole objects is checked by the interop
// tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "output/elf/elf_debug.h"

namespace {

TEST(DebugBytes, Leb128) {
  struct leb_case {
    int64_t value;
    std::vector<uint8_t> u, s;
  };
  const leb_case cases[] = {
      {2, {0x02}, {0x02}},          {127, {0x7F}, {0xFF, 0x00}},
      {128, {0x80, 0x01}, {0x80, 0x01}}, {129, {0x81, 0x01}, {0x81, 0x01}},
      {12857, {0xB9, 0x64}, {0xB9, 0xE4, 0x00}},
  };
  const leb_case negative[] = {
      {-2, {}, {0x7E}},         {-127, {}, {0x81, 0x7F}},
      {-128, {}, {0x80, 0x7F}}, {-129, {}, {0xFF, 0x7E}},
  };
  for (const leb_case& c : cases) {
    elf_debug_section u, s;
    debug_bytes(u).uleb(static_cast<uint64_t>(c.value));
    debug_bytes(s).sleb(c.value);
    EXPECT_EQ(u.data, c.u) << c.value;
    EXPECT_EQ(s.data, c.s) << c.value;
  }
  for (const leb_case& c : negative) {
    elf_debug_section s;
    debug_bytes(s).sleb(c.value);
    EXPECT_EQ(s.data, c.s) << c.value;
  }
}

struct stab {
  std::string text;
  uint8_t type;
  uint16_t desc;
  uint32_t value;
  int target;  // relocated against this section, or -1
};

// Sections of a small object: .text (code) is 0, .data is 1.
class DebugFormatTest : public ::testing::Test {
 protected:
  static constexpr int32_t TEXT = 10, DATA = 12;

  void SetUp() override {
    settings_reset();
    settings.debug_info_wanted = 1;
  }

  void start(debug_format* d) {
    dbg = d;
    dbg->dbg_init(nullptr, nullptr, nullptr, nullptr);
  }
  // One output call of n bytes from file:line.
  void emit(const char* file, int32_t line, int32_t segment, uint32_t n) {
    uint32_t& len = segment == TEXT ? text_len : data_len;
    dbg->dbg_line(file, line, segment);
    elf_debug_output where{segment, len, n};
    dbg->dbg_output(ELF_DEBUG_OUTPUT, &where);
    len += n;
  }
  elf_debug_request finish() {
    elf_debug_request request;
    request.sections = {{".text", TEXT, true, text_len},
                        {".data", DATA, false, data_len}};
    dbg->dbg_output(ELF_DEBUG_SECTIONS, &request);
    dbg->dbg_finish();
    return request;
  }

  static std::vector<stab> read_stabs(const elf_debug_request& r) {
    EXPECT_EQ(r.debug.size(), 2u);
    const auto& entries = r.debug[0].data;
    const auto& strings = r.debug[1].data;
    auto u32 = [&](size_t at) {
      return static_cast<uint32_t>(entries[at] | entries[at + 1] << 8 |
                                   entries[at + 2] << 16 |
                                   entries[at + 3] << 24);
    };
    std::vector<stab> out;
    for (size_t at = 0; at + 12 <= entries.size(); at += 12) {
      stab s{reinterpret_cast<const char*>(strings.data()) + u32(at),
             entries[at + 4],
             static_cast<uint16_t>(entries[at + 6] | entries[at + 7] << 8),
             u32(at + 8), -1};
      for (const elf_debug_reloc& rel : r.debug[0].relocs)
        if (rel.offset == at + 8) s.target = static_cast<int>(rel.target);
      out.push_back(s);
    }
    return out;
  }

  debug_format* dbg = nullptr;
  uint32_t text_len = 0, data_len = 0;
};

constexpr uint8_t N_FUN = 0x24, N_SLINE = 0x44, N_SO = 0x64, N_SOL = 0x84;

// Function records for the global code labels only, each to the next one
// or its declared size; lines relative to the function; an include file's
// lines after an N_SOL; a macro's bytes under one line.
TEST_F(DebugFormatTest, StabsFunctionsAndLines) {
  start(stabs_debug_format());
  dbg->dbg_symbol("first", TEXT, 0, 1, nullptr);
  dbg->dbg_type(DEBUG_TYPE_CODE);
  emit("m.asm", 3, TEXT, 2);
  dbg->dbg_symbol("first.inner", TEXT, 2, 0, nullptr);  // local: inside
  emit("m.asm", 4, TEXT, 1);
  emit("m.asm", 4, TEXT, 1);  // a macro's second instruction
  dbg->dbg_symbol("second", TEXT, 4, 1, "function 3");
  emit("u.inc", 7, TEXT, 6);
  dbg->dbg_symbol("table", DATA, 0, 1, nullptr);  // data: no function
  emit("m.asm", 9, DATA, 4);
  const std::vector<stab> s = read_stabs(finish());

  std::vector<stab> funcs, lines;
  for (const stab& e : s) {
    if (e.type == N_FUN) funcs.push_back(e);
    if (e.type == N_SLINE) lines.push_back(e);
  }
  ASSERT_EQ(funcs.size(), 4u);
  EXPECT_EQ(funcs[0].text, "first:F1");
  EXPECT_EQ(funcs[0].value, 0u);
  EXPECT_EQ(funcs[0].target, 0);
  EXPECT_EQ(funcs[1].text, "");
  EXPECT_EQ(funcs[1].value, 4u);  // up to `second'
  EXPECT_EQ(funcs[2].text, "second:F1");
  EXPECT_EQ(funcs[2].value, 4u);
  EXPECT_EQ(funcs[3].value, 3u);  // its declared size, not the section end
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].desc, 3);
  EXPECT_EQ(lines[1].desc, 4);
  EXPECT_EQ(lines[1].value, 2u);
  EXPECT_EQ(lines[2].desc, 7);
  EXPECT_EQ(lines[2].value, 0u);  // from `second'
  EXPECT_EQ(lines[2].target, -1);

  bool include_named = false;
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i].type == N_SOL && s[i].text == "u.inc")
      include_named = s[i + 1].type == N_SLINE && s[i + 1].desc == 7;
  EXPECT_TRUE(include_named);
  EXPECT_EQ(s[0].desc, s.size() - 1);  // entries after the header
  EXPECT_EQ(s[1].type, N_SO);
}

// Code before a section's first function keeps its lines: they come
// before the first function record, as relocated addresses.
TEST_F(DebugFormatTest, StabsLinesBeforeTheFirstFunction) {
  start(stabs_debug_format());
  emit("m.asm", 2, TEXT, 5);
  emit("m.asm", 3, TEXT, 1);
  dbg->dbg_symbol("f", TEXT, 6, 1, nullptr);
  emit("m.asm", 4, TEXT, 1);
  const std::vector<stab> s = read_stabs(finish());
  std::vector<stab> before;
  for (const stab& e : s) {
    if (e.type == N_FUN) break;
    if (e.type == N_SLINE) before.push_back(e);
  }
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[1].desc, 3);
  EXPECT_EQ(before[1].value, 5u);
  EXPECT_EQ(before[1].target, 0);
}

// Without -g the formats collect nothing and give no sections.
TEST_F(DebugFormatTest, NothingWithoutDebugInfo) {
  settings.debug_info_wanted = 0;
  for (debug_format* d : {dwarf_debug_format(4), stabs_debug_format()}) {
    start(d);
    dbg->dbg_symbol("f", TEXT, 0, 1, nullptr);
    emit("m.asm", 1, TEXT, 1);
    EXPECT_TRUE(finish().debug.empty()) << d->keyword;
  }
}

// The DWARF sections, and every address in them relocated against the
// section it points into: one code section needs no range list.
TEST_F(DebugFormatTest, DwarfSectionsAndRelocations) {
  start(dwarf_debug_format(4));
  dbg->dbg_symbol("f", TEXT, 0, 1, nullptr);
  emit("m.asm", 10, TEXT, 3);
  emit("m.asm", 2, TEXT, 1);  // backwards: a negative line advance
  dbg->dbg_symbol("v", DATA, 0, 0, nullptr);
  dbg->dbg_type(DEBUG_TYPE_DWORD | 1 << 8);
  emit("m.asm", 20, DATA, 4);
  elf_debug_request r = finish();
  std::vector<std::string> names;
  for (const elf_debug_section& d : r.debug) names.push_back(d.name);
  // Data lines are in the table too: two sections, so a range list.
  EXPECT_EQ(names, (std::vector<std::string>{".debug_info", ".debug_abbrev",
                                             ".debug_line", ".debug_aranges",
                                             ".debug_ranges"}));
  for (const elf_debug_section& d : r.debug)
    for (const elf_debug_reloc& rel : d.relocs) {
      EXPECT_LT(rel.target, 2u + r.debug.size()) << d.name;
      EXPECT_LE(rel.offset + rel.width, d.data.size()) << d.name;
    }
  // .debug_line: two set_address operations, one per section.
  int set_address = 0;
  for (const elf_debug_reloc& rel : r.debug[2].relocs)
    set_address += rel.target < 2;
  EXPECT_EQ(set_address, 2);
  const auto& line = r.debug[2].data;
  const uint8_t back[] = {3, 0x78};  // advance_line by -8
  EXPECT_NE(std::search(line.begin(), line.end(), back, back + 2), line.end());
}

}  // namespace
