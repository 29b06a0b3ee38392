// Names kept end to end in large blocks, for writers that hold one for
// every label of a program until the file is written: a string each would
// cost its own header, and a heap block for a long name.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class name_store {
 public:
  // A copy of name, valid until clear().
  const char* keep(const char* name);
  void clear();

 private:
  static constexpr std::size_t BLOCK = std::size_t{1} << 16;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // free space of the last block
  std::size_t room_ = 0;
};
