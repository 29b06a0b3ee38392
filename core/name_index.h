// Hashing of names and an open-addressing index from names to numbers for
// tables that keep their names themselves (symbol and string tables).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// A fast hash of a name, eight bytes at a time.
inline uint64_t name_hash(std::string_view key) {
  const char* p = key.data();
  size_t n = key.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (n) {
    // The last one to seven bytes without a variable-length copy: two
    // overlapping loads, or three single bytes, cover every byte, and the
    // length is already in h.
    uint64_t w;
    if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      w = lo | uint64_t{hi} << 32;
    } else {
      w = static_cast<unsigned char>(p[0]) |
          uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
          uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
    }
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  }
  h ^= h >> 29;
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}

// Numbers (below 2^32 - 1) by name.  The index stores no names: `same'
// (number, key) tells whether a stored number stands for the key, so the
// names may live in a buffer that grows and moves.  A slot keeps 32 bits
// of the hash beside the number: the index stays small, mismatches rarely
// reach `same', and growing never needs the names.
class name_index {
 public:
  static constexpr uint32_t NONE = UINT32_MAX;

  // The number stored for the key whose name_hash is h, or NONE.
  template <typename Same>
  uint32_t find(std::string_view key, uint64_t h, Same same) const {
    if (slots_.empty()) return NONE;
    uint32_t tag = static_cast<uint32_t>(h);
    for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const slot& s = slots_[i];
      if (!s.number) return NONE;
      if (s.hash == tag && same(s.number - 1, key)) return s.number - 1;
    }
  }

  // Stores number under the hash h of a key that is not present.
  void insert(uint64_t h, uint32_t number) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    place({static_cast<uint32_t>(h), number + 1});
    ++used_;
  }

  // Room for count more numbers without growing, so that the places of
  // names about to be stored are known and can be fetched ahead.
  void reserve(size_t count) {
    while ((used_ + count) * 4 > slots_.size() * 3) grow();
  }
  void prefetch(uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<uint32_t>(h) & mask_]);
  }

  void clear() {
    std::vector<slot>().swap(slots_);
    used_ = 0;
    mask_ = 0;
  }

 private:
  struct slot {
    uint32_t hash;    // the low 32 bits, which also choose the place
    uint32_t number;  // number + 1; 0 marks a free slot
  };

  void place(slot s) {
    size_t i = s.hash & mask_;
    while (slots_[i].number) i = (i + 1) & mask_;
    slots_[i] = s;
  }

  // Beyond 2^32 slots the stored bits could no longer place an entry; the
  // numbers run out first.
  void grow() {
    std::vector<slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, slot{0, 0});
    mask_ = slots_.size() - 1;
    for (const slot& s : old)
      if (s.number) place(s);
  }

  std::vector<slot> slots_;
  size_t used_ = 0;
  size_t mask_ = 0;
};
