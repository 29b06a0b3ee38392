// The bytes of many sections, held in one temporary file rather than in
// memory until a writer copies them into its object at the end: memory then
// stays near a block per section, however many bytes a format writes.
// Runs of zeros (reserved space) take no room at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class byte_spool {
 public:
  // One section's bytes, in order.
  struct stream {
    struct extent {
      int64_t start;    // in the file; -1: zeros; -2: held in memory
      uint32_t length;
      uint8_t* memory;  // when the file could not be made
    };
    std::vector<extent> extents;
    std::vector<uint8_t> tail;  // not yet in the file
    size_t read_extent = 0;
    uint32_t read_offset = 0;
    std::vector<uint8_t> read_block;
  };

  // Adds n bytes; null bytes adds n zeros.
  void append(stream& s, const void* bytes, uint32_t n);
  // Reading starts again at the first byte.
  void rewind(stream& s);
  // Copies the next n bytes out; false when fewer were there (or the file
  // could not be read back).
  bool read(stream& s, void* out, uint32_t n);
  // Forgets the stream's bytes.
  void clear(stream& s);
  // Closes the file; every stream must be cleared first.
  void release();

 private:
  void flush_tail(stream& s);
  FILE* file_ = nullptr;
  int64_t size_ = 0;
  bool failed_ = false;
};
