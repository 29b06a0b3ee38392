/*
 * Checks the generator of errno names and messages, first its two text helpers, then the built-in
 * library against the name table, then whole outputs. The outputs are made with a small invented
 * library whose error count is lower than the table's. Additional codes then start at 10 and
 * collide with library codes, which shows how each kind of output treats a number claimed twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/faultlist/error_tables.h"
#include "tools/faultlist/generator.h"

namespace {

using faultlist::generate;
using faultlist::output_kind;

// The text is cut at the first carriage return or line feed, then at the parenthesis together with
// one space before it: "two  (X)" keeps one of its two spaces, and a tab stays. If nothing is
// left, "System error" and the number take its place.
TEST(Faultlist, MessagePart) {
  struct {
    const char* text;
    int errnum;
    const char* part;
  } const cases[] = {
      {"Input to function out of range (EDOM)", 1, "Input to function out of range"},
      {"No parenthesis", 2, "No parenthesis"},
      {"", 5, "System error 5"},
      {"(EX)", 7, "System error 7"},
      {" (EX)", 8, "System error 8"},
      {"two  (X)", 1, "two "},
      {"tab\t(X)", 1, "tab\t"},
      {"first\nsecond (X)", 1, "first"},
      {"first (X)\r\n", 1, "first"},
      {"\nall after", 12, "System error 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(faultlist::message_part(c.text, c.errnum), c.part) << c.text;
}

TEST(Faultlist, NameInParentheses) {
  EXPECT_EQ(faultlist::name_in_parens("Operation would block (EWOULDBLOCK)"), "EWOULDBLOCK");
  EXPECT_EQ(faultlist::name_in_parens("a (b) (c)"), "b");
  // An empty name differs from std::nullopt, which means that no closing parenthesis follows an
  // opening one.
  EXPECT_EQ(faultlist::name_in_parens("empty ()"), "");
  EXPECT_EQ(faultlist::name_in_parens("a (b"), std::nullopt);
  EXPECT_EQ(faultlist::name_in_parens("a b)"), std::nullopt);
  EXPECT_EQ(faultlist::name_in_parens("a )b( c"), std::nullopt);
}

TEST(Faultlist, BuiltInLibraryAgreesWithTheNameTable) {
  faultlist::vendor_library lib = faultlist::built_in_vendor();
  // The count includes code 0, so 39 stands for the codes 0 to 38.
  EXPECT_EQ(lib.error_count, 39);
  EXPECT_STREQ(lib.message(0), "No Error");
  for (std::size_t i = 0; i < faultlist::vendor_error_entries; ++i) {
    const faultlist::vendor_error& v = faultlist::vendor_errors[i];
    // Entry i must hold number i + 1; a gap or a swap in the table fails here.
    EXPECT_EQ(v.number, static_cast<int>(i) + 1);
    EXPECT_EQ(faultlist::name_in_parens(lib.message(v.number)), v.name);
  }
}

// A library with fewer codes and awkward messages: the additional numbers
// then run into the library's own, and the messages need cutting.
const char* odd_message(int n) {
  switch (n) {
    case 3: return "";
    case 4: return "no parenthesis here";
    case 5: return "two lines\nsecond (X)";
    case 6: return "carriage\rreturn";
    case 7: return "say \"hi\" (E)";
    default: return "plain (P)";
  }
}
// The version 1, 5 is printed as "1.05", and the count 10 as the range 1 - 9, since code 0 is
// included.
const faultlist::vendor_library odd_library = {"__ODD__", 1, 5, 10, odd_message};

TEST(Faultlist, SourceWithAnotherLibrary) {
  std::string s = *generate(output_kind::errlist_source, "fl", odd_library);
  EXPECT_NE(s.find("#ifndef __ODD__\n#error This file is only for use by \"__ODD__\"\n"),
            std::string::npos);
  // The name comes from the name table, not from the library's message: message 3 is empty, and 11
  // says (P) yet is written as EFAULT.
  EXPECT_NE(s.find("char __syserr03[] = \"System error 3 (E2BIG)\";\n"), std::string::npos);
  EXPECT_NE(s.find("char __syserr04[] = \"no parenthesis here (EACCES)\";\n"), std::string::npos);
  EXPECT_NE(s.find("char __syserr05[] = \"two lines (EAGAIN)\";\n"), std::string::npos);
  EXPECT_NE(s.find("char __syserr06[] = \"carriage (EBADF)\";\n"), std::string::npos);
  EXPECT_NE(s.find("char __syserr07[] = \"say \\\"hi\\\" (EBUSY)\";\n"), std::string::npos);
  // 10 went to EWOULDBLOCK first; the library's EEXIST and the additional
  // codes 11 to 38 find their numbers taken.
  EXPECT_NE(s.find("char __syserr10[] = \"Operation would block (EWOULDBLOCK)\";\n"),
            std::string::npos);
  EXPECT_EQ(s.find("EEXIST"), std::string::npos);
  EXPECT_EQ(s.find("EINPROGRESS"), std::string::npos);
  EXPECT_NE(s.find("char __syserr11[] = \"plain (EFAULT)\";\n"), std::string::npos);
  // Additional codes are numbered by position from the error count: EREMOTE has index 29, so 10 +
  // 29 = 39, the first number past the name table's 38.
  EXPECT_NE(s.find("char __syserr39[] = \"Too many levels of remote in path (EREMOTE)\";\n"),
            std::string::npos);
  std::size_t strings = 0;
  for (std::size_t at = 0; (at = s.find("char __syserr", at)) != std::string::npos; ++at) ++strings;
  // Numbers 1 to 67 once each: 37 names of the table (all but EEXIST), EWOULDBLOCK at 10, and the
  // 29 additional codes from 39 on.
  EXPECT_EQ(strings, 67u);
  EXPECT_NE(s.find("{\n    __syserr00,  __syserr01, "), std::string::npos);
  EXPECT_NE(s.find("\n    __syserr65,  __syserr66,  __syserr67, \n};\n\n"), std::string::npos);
}

TEST(Faultlist, HeaderAndTestPrintWithAnotherLibrary) {
  std::string e = *generate(output_kind::errno_header, "fl", odd_library);
  EXPECT_NE(e.find("(1 - 9)\n"), std::string::npos);
  EXPECT_NE(e.find("#define ERRNO_VENDOR_VERSION  \"1.05\"\n"), std::string::npos);
  EXPECT_NE(e.find("\n\n#define EWOULDBLOCK       10\n#define EDOM              1\n"),
            std::string::npos);
  // Unlike the message source, the header keeps both names of a shared number: EEXIST and
  // EWOULDBLOCK are both 10, EINPROGRESS is 11 as EFAULT is in the table.
  EXPECT_NE(e.find("#define EEXIST            10\n"), std::string::npos);
  EXPECT_NE(e.find("#define ENMFILE           38\n#define EINPROGRESS       11\n"),
            std::string::npos);
  EXPECT_NE(e.find("#define EOVERFLOW         67\n\n#endif /* __SYS_WERRNO_ERR */\n"),
            std::string::npos);

  std::string t = *generate(output_kind::test_print, "fl", odd_library);
  EXPECT_EQ(t.find("#"), std::string::npos);
  // The test print shows an empty message as it is, without the "System error" text that the
  // source puts in.
  EXPECT_NE(t.find(" 3=E2BIG           -> \"\"\n"), std::string::npos);
  EXPECT_NE(t.find(" 5=EAGAIN          -> \"two lines\"\n"), std::string::npos);
  EXPECT_NE(t.find(" 6=EBADF           -> \"carriage\"\n"), std::string::npos);
  EXPECT_NE(t.find("38=ENMFILE         -> \"plain (P)\"\n"), std::string::npos);
  // One line for each entry of the name table; additional codes add none.
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 38);
}

}  // namespace
