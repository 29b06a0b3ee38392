// A temporary file of section bytes.
#include "output/byte_spool.h"

#include <cstring>

#include "core/corelib.h"

namespace {
// A shorter run of zeros is cheaper as bytes than as an extent.
constexpr uint32_t ZERO_RUN_MIN = 256;
}  // namespace

void byte_spool::block_free::operator()(uint8_t* block) const { mem_free(block); }

static byte_spool::block_ptr new_block() {
  return byte_spool::block_ptr(
      static_cast<uint8_t*>(mem_alloc(byte_spool::TAIL_BLOCK)));
}

// Turns the tail into an extent, whose start is -2 for heap memory, -1 for zeros and otherwise a
// file offset. The first MEMORY_BLOCKS blocks, counted across streams, stay in memory; later ones
// go to a shared temporary file.
void byte_spool::flush_tail(stream& s) {
  if (s.tail_used == 0) return;
  uint32_t n = s.tail_used;
  s.tail_used = 0;
  if (memory_blocks_ < MEMORY_BLOCKS) {
    // The block itself becomes the extent; the stream gets a fresh one.
    ++memory_blocks_;
    s.extents.push_back({-2, n, s.tail.release()});
    s.tail = new_block();
    return;
  }
  if (!file_ && !failed_) {
    file_ = std::tmpfile();
    failed_ = !file_;
  }
  if (file_ && std::fwrite(s.tail.get(), 1, n, file_) == n) {
    s.extents.push_back({size_, n, nullptr});
    size_ += n;
  } else {
    // Without a temporary file, or after a short write, the bytes fall back to memory. Copying
    // them leaves the tail block free for reuse.
    auto* copy = static_cast<uint8_t*>(mem_alloc(n));
    std::memcpy(copy, s.tail.get(), n);
    s.extents.push_back({-2, n, copy});
  }
}

void byte_spool::append_slow(stream& s, const void* bytes, uint32_t n) {
  if (!bytes && n >= ZERO_RUN_MIN) {
    // The tail holds earlier bytes, so it must become an extent first, or the zeros would be read
    // ahead of them. Runs of 400 and then 300 zeros end as one extent of 700, unless the sum would
    // pass 32 bits.
    flush_tail(s);
    if (!s.extents.empty() && s.extents.back().start == -1 &&
        s.extents.back().length <= UINT32_MAX - n)
      s.extents.back().length += n;
    else
      s.extents.push_back({-1, n, nullptr});
    return;
  }
  if (!s.tail) s.tail = new_block();
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    uint32_t room = TAIL_BLOCK - s.tail_used;
    uint32_t piece = n < room ? n : room;
    if (p) {
      std::memcpy(s.tail.get() + s.tail_used, p, piece);
      p += piece;
    } else {
      std::memset(s.tail.get() + s.tail_used, 0, piece);
    }
    s.tail_used += piece;
    n -= piece;
    if (s.tail_used == TAIL_BLOCK) flush_tail(s);
  }
}

void byte_spool::rewind(stream& s) {
  s.read_extent = 0;
  s.read_offset = 0;
  s.read_block.clear();
  // C requires a flush or a seek between writing to a file and reading from it.
  if (file_) std::fflush(file_);
}

bool byte_spool::read(stream& s, void* out, uint32_t n) {
  auto* to = static_cast<uint8_t*>(out);
  while (n > 0) {
    const uint8_t* from;
    uint32_t left;
    bool zeros = false;
    if (s.read_extent < s.extents.size()) {
      const stream::extent& e = s.extents[s.read_extent];
      left = e.length - s.read_offset;
      if (e.start == -1) {
        zeros = true;
        from = nullptr;
      } else if (e.start == -2) {
        from = e.memory + s.read_offset;
      } else {
        // Loads a file extent whole on first use, so that many small reads cost one seek; the
        // block is dropped once the extent is used up.
        if (s.read_block.empty()) {
          s.read_block.resize(e.length);
          if (std::fseek(file_, static_cast<long>(e.start), SEEK_SET) != 0 ||
              std::fread(s.read_block.data(), 1, e.length, file_) != e.length)
            return false;
        }
        from = s.read_block.data() + s.read_offset;
      }
    } else if (s.read_extent == s.extents.size()) {
      // The index just past the last extent stands for the unflushed tail.
      left = s.tail_used - s.read_offset;
      from = s.tail.get() + s.read_offset;
    } else {
      return false;
    }
    uint32_t piece = n < left ? n : left;
    if (zeros)
      std::memset(to, 0, piece);
    else if (piece)
      std::memcpy(to, from, piece);
    to += piece;
    n -= piece;
    s.read_offset += piece;
    if (piece == left) {
      // The data ends with the tail: a request that just fits succeeds, one that wants more fails.
      if (s.read_extent == s.extents.size()) return n == 0;
      ++s.read_extent;
      s.read_offset = 0;
      s.read_block.clear();
    }
  }
  return true;
}

void byte_spool::clear(stream& s) {
  for (stream::extent& e : s.extents) mem_free(e.memory);
  s.extents.clear();
  s.tail.reset();
  s.tail_used = 0;
  s.read_block.clear();
  s.read_extent = 0;
  s.read_offset = 0;
}

// Closing deletes the temporary file, so streams with extents in it must not be read afterwards.
void byte_spool::release() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  memory_blocks_ = 0;
  failed_ = false;
}
