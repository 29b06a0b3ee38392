// The stores the obj and ieee writers keep their bytes and line records in
// until the file is written: what goes in must come back out unchanged,
// however it was packed.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/byte_spool.h"
#include "output/line_runs.h"
#include "output/name_store.h"

static bool operator==(const line_run& a, const line_run& b) {
  return a.source == b.source && a.segment == b.segment && a.line == b.line &&
         a.offset == b.offset && a.count == b.count && a.step == b.step;
}

static std::vector<line_run> all_runs(const line_run_list& list) {
  std::vector<line_run> runs;
  list.for_each([&](const line_run& r) { runs.push_back(r); });
  return runs;
}

TEST(LineRuns, EveryRunComesBackAsAdded) {
  // {source, segment, line, offset, count, step}: differences of every sign
  // and size, wrapping offsets and the extreme values of every field.
  const std::vector<line_run> runs = {
      {0, 0, 1, 0, 1, 0},
      {0, 0, 2, 3, 1, 0},
      {0, 0, 3, 5, 1, 0},
      {0, 0, 1, 2, 1, 0},             // line and offset move back
      {0, 2, 4, 0, 1, 0},             // another segment
      {1, 2, 7, 0x10, 400000, 5},     // TIMES-like run from another file
      {0, 0, 8, 4, 1, 0},             // segment and source go back
      {0, 0, 9, 0xFFFFFFFFu, 1, 0},   // offset at the top
      {0, 0, 10, 3, 1, 0},            // and past it
      {255, 0x7FFFFFFE, INT32_MAX, 0x80000000u, UINT32_MAX, UINT32_MAX},
      {0, -1, INT32_MIN, 0, 2, 0},
      {0, -1, INT32_MIN, 0, 1, 0},    // the same run again
  };
  line_run_list list;
  EXPECT_TRUE(list.empty());
  for (const line_run& r : runs) list.push_back(r);
  EXPECT_FALSE(list.empty());
  std::vector<line_run> back = all_runs(list);
  ASSERT_EQ(back.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_TRUE(back[i] == runs[i]) << "run " << i;
}

TEST(LineRuns, TheLastRunGrowsInPlaceUntilTheNextIsAdded) {
  line_run_list list;
  list.push_back({0, 4, 10, 0x100, 1, 0});
  list.back().count = 3;
  list.back().step = 4;
  list.push_back({0, 4, 11, 0x10C, 1, 0});
  list.back().count = 2;
  list.back().step = 2;
  std::vector<line_run> back = all_runs(list);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0] == (line_run{0, 4, 10, 0x100, 3, 4}));
  EXPECT_TRUE(back[1] == (line_run{0, 4, 11, 0x10C, 2, 2}));

  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(all_runs(list).empty());
  // Differences start afresh after a clear.
  list.push_back({3, 6, 5, 7, 1, 0});
  list.push_back({3, 6, 6, 9, 1, 0});
  back = all_runs(list);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0] == (line_run{3, 6, 5, 7, 1, 0}));
}

// Enough bytes that some blocks stay in memory and the rest go to the file,
// with runs of zeros long and short, read back in pieces of odd sizes.
TEST(ByteSpool, BytesComeBackInOrderAcrossMemoryAndFile) {
  byte_spool spool;
  byte_spool::stream a, b;
  std::vector<uint8_t> want_a, want_b;
  const uint64_t total = (byte_spool::MEMORY_BLOCKS + 40) * byte_spool::TAIL_BLOCK;
  uint32_t k = 0;
  while (want_a.size() < total) {
    uint8_t piece[7];
    uint32_t n = 1 + k % 7;
    for (uint32_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>(k * 31 + i);
    spool.append(a, piece, n);
    want_a.insert(want_a.end(), piece, piece + n);
    if (k % 97 == 0) {
      uint32_t zeros = k % 2 ? 5000 : 3;
      spool.append(a, nullptr, zeros);
      want_a.insert(want_a.end(), zeros, 0);
    }
    if (k % 5 == 0) {
      spool.append(b, piece, n);
      want_b.insert(want_b.end(), piece, piece + n);
    }
    ++k;
  }
  for (auto [s, want] : {std::pair{&a, &want_a}, std::pair{&b, &want_b}}) {
    for (int round = 0; round < 2; ++round) {
      spool.rewind(*s);
      std::vector<uint8_t> got(want->size());
      size_t at = 0;
      for (uint32_t n = 1; at < got.size(); n = n % 1500 + 37) {
        uint32_t piece = static_cast<uint32_t>(std::min<size_t>(n, got.size() - at));
        ASSERT_TRUE(spool.read(*s, got.data() + at, piece));
        at += piece;
      }
      EXPECT_TRUE(got == *want);
      uint8_t extra;
      EXPECT_FALSE(spool.read(*s, &extra, 1));
    }
  }
  spool.clear(a);
  spool.clear(b);
  spool.release();
}

// Names across many blocks, one longer than a block among them: every copy
// stays where it was handed out while later ones are added.
TEST(NameStore, KeptNamesStayValidAcrossBlocks) {
  name_store names;
  std::vector<std::string> want;
  std::vector<const char*> kept;
  for (int i = 0; i < 20000; ++i) {
    want.push_back(i == 7000 ? std::string(100000, 'x') : "name_" + std::to_string(i));
    kept.push_back(names.keep(want.back().c_str()));
  }
  kept.push_back(names.keep(""));
  want.emplace_back();
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], kept[i]) << i;
  names.clear();
  EXPECT_STREQ(names.keep("again"), "again");
}
