/*
 * Checks how the text of a response file is split into words and what happens to an @ argument
 * whose file cannot be read. Both calls are compared with exact word lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/glossgen/response_files.h"

namespace {

using words = std::vector<std::string>;

TEST(ResponseFiles, SplitWords) {
  // Quotes group characters and vanish, so adjacent pieces join: 'it''s.c' gives its.c. An empty
  // pair still makes a word, an open quote runs to the end, and a backslash is an ordinary
  // character.
  struct {
    const char* text;
    words expected;
  } const cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"a.c  b.c\r\nc.c\f\vd.c", {"a.c", "b.c", "c.c", "d.c"}},
      {"\"sp ace.c\" 'it''s.c'", {"sp ace.c", "its.c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"'it\"s.c'", {"it\"s.c"}},
      {"\"open to the end", {"open to the end"}},
      {"src\\dir\\a.c", {"src\\dir\\a.c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(glossgen::split_words(c.text), c.expected) << c.text;
}

TEST(ResponseFiles, UnreadableFileStaysAnArgument) {
  words out;
  std::string deep;
  // A list that cannot be read is no error: the call succeeds and the words keep their order.
  ASSERT_TRUE(glossgen::expand_response_files({"@", "@/nonexistent/list", "a.c"}, out, deep));
  EXPECT_EQ(out, (words{"@", "@/nonexistent/list", "a.c"}));
}

}  // namespace
