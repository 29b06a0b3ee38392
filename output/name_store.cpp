// Names in blocks.

#include "output/name_store.h"

#include <cstring>

const char* name_store::keep(const char* name) {
  std::size_t size = std::strlen(name) + 1;
  if (size > room_) {
    // A name longer than a block gets one of its own size.
    std::size_t block = size > BLOCK ? size : BLOCK;
    blocks_.emplace_back(new char[block]);
    next_ = blocks_.back().get();
    room_ = block;
  }
  char* kept = next_;
  std::memcpy(kept, name, size);
  next_ += size;
  room_ -= size;
  return kept;
}

void name_store::clear() {
  blocks_.clear();
  next_ = nullptr;
  room_ = 0;
}
