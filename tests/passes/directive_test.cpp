// Recognition of bracketed directive lines and the CPU level names.

#include <gtest/gtest.h>

#include <string>

#include "driver/passes.h"

// Each case checks three results of one call: the returned code, the keyword with its case kept,
// and the value text.
TEST(DirectiveKeyword, CutsKeywordAndValue) {
  struct keyword_case {
    const char* line;
    int code;
    const char* keyword;  // checked when the line is a directive
    const char* value;
  };
  // Keywords match in either case, and section and SEGMENT share one code. Blanks before the value
  // are dropped but those before the bracket stay, so "[bits   32  ]" gives "32  ". A missing
  // value is an empty string, not null, and an unknown keyword is still cut from its value.
  const keyword_case cases[] = {
      {"[section .text]", DIRECTIVE_SEGMENT, "section", ".text"},
      {" \t[SEGMENT .data align=16]", DIRECTIVE_SEGMENT, "SEGMENT", ".data align=16"},
      {"[section .text] ; comment", DIRECTIVE_SEGMENT, "section", ".text"},
      {"[section .text]   ", DIRECTIVE_SEGMENT, "section", ".text"},
      {"[bits]", DIRECTIVE_BITS, "bits", ""},
      {"[bits   32  ]", DIRECTIVE_BITS, "bits", "32  "},
      {"[extern\tfoo]", DIRECTIVE_EXTERN, "extern", "foo"},
      {"[Global foo:function]", DIRECTIVE_GLOBAL, "Global", "foo:function"},
      {"[common buf 100]", DIRECTIVE_COMMON, "common", "buf 100"},
      {"[absolute 0x100]", DIRECTIVE_ABSOLUTE, "absolute", "0x100"},
      {"[debug x y]", DIRECTIVE_DEBUG, "debug", "x y"},
      {"[warning -orphan-labels]", DIRECTIVE_WARNING, "warning", "-orphan-labels"},
      {"[cpu 386]", DIRECTIVE_CPU, "cpu", "386"},
      {"[list -]", DIRECTIVE_LIST, "list", "-"},
      {"[foo bar]", DIRECTIVE_UNKNOWN, "foo", "bar"},
      {"[org 100h]", DIRECTIVE_UNKNOWN, "org", "100h"},
      // The first ']' ends it: what follows must be blank or a comment.
      {"[section .text] mov ax, 1", DIRECTIVE_NONE, nullptr, nullptr},
      {"[a] b]", DIRECTIVE_NONE, nullptr, nullptr},
      {"mov ax, [bx]", DIRECTIVE_NONE, nullptr, nullptr},
      {"[section .text", DIRECTIVE_NONE, nullptr, nullptr},
      {"", DIRECTIVE_NONE, nullptr, nullptr},
  };
  for (const keyword_case& c : cases) {
    // The function takes a writable char*, so each case gets its own copy and c.line stays intact
    // for the comparison and the messages.
    std::string line = c.line;
    char* value = nullptr;
    char* keyword = nullptr;
    EXPECT_EQ(directive_keyword(line.data(), &value, &keyword), c.code) << c.line;
    // The null keyword and value of these cases must not reach the string checks below.
    if (c.code == DIRECTIVE_NONE) {
      // This compares the full length of the string, so even a terminator written into the middle
      // of a rejected line would fail here.
      EXPECT_EQ(line, c.line) << "a plain line stays as it is";
      continue;
    }
    EXPECT_STREQ(keyword, c.keyword) << c.line;
    EXPECT_STREQ(value, c.value) << c.line;
  }
}

TEST(CpuLevel, NamesAndLevels) {
  struct cpu_case {
    const char* name;
    int level;
  };
  // Case is ignored but the whole name must match: "Pentium" is 5 and "pentiumpro" 6, while
  // "pentium4" and "8086a" give -1 despite starting with a known name.
  const cpu_case cases[] = {
      {"8086", 0},    {"186", 1},        {"286", 2},      {"386", 3},
      {"486", 4},     {"586", 5},        {"Pentium", 5},  {"686", 6},
      {"PPro", 6},    {"pentiumpro", 6}, {"p2", 6},       {"P3", 7},
      {"katmai", 7},  {"p4", 8},         {"Willamette", 8}, {"PRESCOTT", 9},
      {"ia64", 15},   {"IA-64", 15},     {"itanium", 15}, {"itanic", 15},
      {"merced", 15}, {"i386", -1},      {"8086a", -1},   {"", -1},
      {"pentium4", -1},
  };
  for (const cpu_case& c : cases)
    EXPECT_EQ(cpu_level_by_name(c.name), c.level) << c.name;
}
