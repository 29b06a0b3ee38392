// The size keyword on a memory operand whose size the processor manuals fix:
// for every case of sized_memory_cases.txt the sized spelling assembles to
// the bytes of the unsized one, and the wrong size is a size mismatch.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "source_runner.h"

namespace {

struct sized_case {
  int line;
  std::string text;  // M marks the memory operand
  std::string right, wrong;
};

std::vector<sized_case> read_cases() {
  std::vector<sized_case> cases;
  std::ifstream in(VEKT_SIZED_MEMORY_CASES);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    sized_case c{number, "", w[w.size() - 2], w.back()};
    for (size_t i = 0; i + 2 < w.size(); ++i) c.text += (i ? " " : "") + w[i];
    cases.push_back(c);
  }
  return cases;
}

std::string with_memory(const std::string& text, const std::string& size) {
  const std::string memory = (size.empty() ? "" : size + " ") + "[ebx+4]";
  return "[bits 32]\n" + text.substr(0, text.find('M')) + memory +
         text.substr(text.find('M') + 1);
}

}  // namespace

TEST(SizedMemory, SizedSpellingKeepsTheBytesAndWrongSizeIsRefused) {
  const std::vector<sized_case> cases = read_cases();
  ASSERT_GT(cases.size(), 90u) << "cannot read " << VEKT_SIZED_MEMORY_CASES;
  for (const sized_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sized_memory_cases.txt:" << c.line << ": " << c.text);
    run_source(with_memory(c.text, ""), -1);
    const std::vector<uint8_t> unsized = source_format.image();
    EXPECT_TRUE(reports_of(SEV_ERROR).empty());
    ASSERT_FALSE(unsized.empty());

    run_source(with_memory(c.text, c.right), -1);
    EXPECT_TRUE(reports_of(SEV_ERROR).empty()) << c.right;
    EXPECT_EQ(source_format.image(), unsized) << c.right;

    run_source(with_memory(c.text, c.wrong), -1);
    EXPECT_EQ(reports_of(SEV_ERROR), std::vector<std::string>{"mismatch in operand sizes"})
        << c.wrong;
  }
}
