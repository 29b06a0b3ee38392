// A temporary file of section bytes.
#include "output/byte_spool.h"

#include <cstring>

#include "core/corelib.h"

namespace {
// Bytes gathered before they go to the file as one extent.
constexpr size_t TAIL_BLOCK = 4096;
// A shorter run of zeros is cheaper as bytes than as an extent.
constexpr uint32_t ZERO_RUN_MIN = 256;
}  // namespace

void byte_spool::flush_tail(stream& s) {
  if (s.tail.empty()) return;
  uint32_t n = static_cast<uint32_t>(s.tail.size());
  if (!file_ && !failed_) {
    file_ = std::tmpfile();
    failed_ = !file_;
  }
  if (file_ && std::fwrite(s.tail.data(), 1, n, file_) == n) {
    s.extents.push_back({size_, n, nullptr});
    size_ += n;
  } else {
    auto* copy = static_cast<uint8_t*>(mem_alloc(n));
    std::memcpy(copy, s.tail.data(), n);
    s.extents.push_back({-2, n, copy});
  }
  s.tail.clear();
}

void byte_spool::append(stream& s, const void* bytes, uint32_t n) {
  if (!bytes && n >= ZERO_RUN_MIN) {
    flush_tail(s);
    if (!s.extents.empty() && s.extents.back().start == -1 &&
        s.extents.back().length <= UINT32_MAX - n)
      s.extents.back().length += n;
    else
      s.extents.push_back({-1, n, nullptr});
    return;
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    size_t room = TAIL_BLOCK - s.tail.size();
    uint32_t piece = n < room ? n : static_cast<uint32_t>(room);
    if (p) {
      s.tail.insert(s.tail.end(), p, p + piece);
      p += piece;
    } else {
      s.tail.insert(s.tail.end(), piece, 0);
    }
    n -= piece;
    if (s.tail.size() == TAIL_BLOCK) flush_tail(s);
  }
}

void byte_spool::rewind(stream& s) {
  s.read_extent = 0;
  s.read_offset = 0;
  s.read_block.clear();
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
        if (s.read_block.empty()) {
          s.read_block.resize(e.length);
          if (std::fseek(file_, static_cast<long>(e.start), SEEK_SET) != 0 ||
              std::fread(s.read_block.data(), 1, e.length, file_) != e.length)
            return false;
        }
        from = s.read_block.data() + s.read_offset;
      }
    } else if (s.read_extent == s.extents.size()) {
      left = static_cast<uint32_t>(s.tail.size()) - s.read_offset;
      from = s.tail.data() + s.read_offset;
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
  s.tail.clear();
  s.read_block.clear();
  s.read_extent = 0;
  s.read_offset = 0;
}

void byte_spool::release() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  failed_ = false;
}
