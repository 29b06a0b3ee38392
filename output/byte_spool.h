// The bytes of many sections, held in one temporary file rather than in
// memory until a writer copies them into its object at the end: memory then
// stays near a block per section, however many bytes a format writes.
// Runs of zeros (reserved space) take no room at all, and the first blocks
// stay in memory, so that a small object never makes the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

class byte_spool {
 public:
  // Bytes gathered before they go to the file as one extent.
  static constexpr uint32_t TAIL_BLOCK = 4096;
  // Blocks held in memory, for all streams together, before the file is
  // used.
  static constexpr uint64_t MEMORY_BLOCKS = 256;

  struct block_free {
    void operator()(uint8_t* block) const;
  };
  using block_ptr = std::unique_ptr<uint8_t[], block_free>;

  // One section's bytes, in order.
  struct stream {
    struct extent {
      int64_t start;    // in the file; -1: zeros; -2: held in memory
      uint32_t length;
      uint8_t* memory;  // when held in memory
    };
    std::vector<extent> extents;
    block_ptr tail;  // TAIL_BLOCK bytes not yet in an extent
    uint32_t tail_used = 0;
    size_t read_extent = 0;
    uint32_t read_offset = 0;
    std::vector<uint8_t> read_block;
  };

  // Adds n bytes; null bytes adds n zeros.
  void append(stream& s, const void* bytes, uint32_t n) {
    // Most calls are a few bytes of code into the block being filled.
    if (bytes && s.tail && n < TAIL_BLOCK - s.tail_used) {
      std::memcpy(s.tail.get() + s.tail_used, bytes, n);
      s.tail_used += n;
      return;
    }
    append_slow(s, bytes, n);
  }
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
  void append_slow(stream& s, const void* bytes, uint32_t n);
  void flush_tail(stream& s);
  FILE* file_ = nullptr;
  int64_t size_ = 0;
  uint64_t memory_blocks_ = 0;
  bool failed_ = false;
};
