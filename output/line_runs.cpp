// Line runs stored as differences.

#include "output/line_runs.h"

#include "core/corelib.h"

namespace {
// Which fields a run's bytes hold beyond the offset and line differences,
// which every run has.
constexpr uint8_t HAS_SOURCE = 1;
// A field without its bit is taken from the run before, so a run in the same file and segment
// spends no bytes on them.
constexpr uint8_t HAS_SEGMENT = 2;
constexpr uint8_t HAS_REPEAT = 4;  // count and step

// Differences wrap at 32 bits and are folded so that small negative ones
// stay short too.
uint32_t fold(uint32_t difference) {
  // The sign moves to bit 0: a difference of -1 becomes 1 and +1 becomes 2, so both fit one byte
  // in put.
  return (difference << 1) ^ (0u - (difference >> 31));
}
uint32_t unfold(uint32_t folded) { return (folded >> 1) ^ (0u - (folded & 1)); }

uint8_t* put(uint8_t* p, uint32_t value) {
  // Seven bits a byte, lowest first, with the top bit set on those that have a successor: 300
  // becomes 0xAC 0x02.
  while (value >= 0x80) {
    *p++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *p++ = static_cast<uint8_t>(value);
  return p;
}

uint32_t get(const uint8_t* bytes, std::size_t* at) {
  uint32_t value = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t b = bytes[(*at)++];
    value |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return value;
  }
}

uint32_t end_of(const line_run& run) { return run.offset + run.count * run.step; }
}  // namespace

void line_run_list::bytes_free::operator()(uint8_t* bytes) const { mem_free(bytes); }

void line_run_list::push_back(const line_run& run) {
  // The last run is encoded when its successor arrives, because back() lets the caller go on
  // changing it until then.
  if (has_last_) encode(last_);
  last_ = run;
  has_last_ = true;
}

void line_run_list::clear() {
  bytes_.reset();
  used_ = 0;
  capacity_ = 0;
  // for_each starts decoding from a default run, so encoding after a clear has to start from the
  // same one.
  base_ = line_run{};
  has_last_ = false;
}

void line_run_list::encode(const line_run& run) {
  uint8_t flags = 0;
  if (run.source != base_.source) flags |= HAS_SOURCE;
  if (run.segment != base_.segment) flags |= HAS_SEGMENT;
  if (run.count != 1 || run.step != 0) flags |= HAS_REPEAT;
  // A flags byte and at most six values of five bytes.
  constexpr std::size_t longest = 1 + 6 * 5;
  if (capacity_ - used_ < longest) {
    capacity_ = capacity_ * 2 + 64 * longest;
    bytes_.reset(static_cast<uint8_t*>(mem_realloc(bytes_.release(), capacity_)));
  }
  // Taken after the growth above, which may have moved the block.
  uint8_t* const start = bytes_.get() + used_;
  uint8_t* p = start;
  *p++ = flags;
  if (flags & HAS_SOURCE)
    p = put(p, fold(static_cast<uint32_t>(run.source) - static_cast<uint32_t>(base_.source)));
  if (flags & HAS_SEGMENT)
    p = put(p, fold(static_cast<uint32_t>(run.segment) - static_cast<uint32_t>(base_.segment)));
  p = put(p, fold(run.offset - end_of(base_)));
  p = put(p, fold(static_cast<uint32_t>(run.line) - static_cast<uint32_t>(base_.line)));
  if (flags & HAS_REPEAT) {
    p = put(p, run.count);
    p = put(p, run.step);
  }
  used_ += static_cast<std::size_t>(p - start);
  base_ = run;
}

void line_run_list::decode(line_run& run, std::size_t* at) const {
  uint8_t flags = bytes_[(*at)++];
  if (flags & HAS_SOURCE)
    run.source = static_cast<int32_t>(static_cast<uint32_t>(run.source) + unfold(get(bytes_.get(), at)));
  if (flags & HAS_SEGMENT)
    run.segment = static_cast<int32_t>(static_cast<uint32_t>(run.segment) + unfold(get(bytes_.get(), at)));
  // The offset is counted from the end of the previous run, whose count and step are still in run
  // here; reading the new ones first would spoil the sum.
  run.offset = end_of(run) + unfold(get(bytes_.get(), at));
  run.line = static_cast<int32_t>(static_cast<uint32_t>(run.line) + unfold(get(bytes_.get(), at)));
  if (flags & HAS_REPEAT) {
    run.count = get(bytes_.get(), at);
    run.step = get(bytes_.get(), at);
  } else {
    // run still holds the previous run's values, so a run without the flag must put the defaults
    // back.
    run.count = 1;
    run.step = 0;
  }
}
