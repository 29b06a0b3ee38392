// Line records kept as runs: count records of one source file, segment and
// line whose offsets step evenly (a TIMES line reports its line once per
// output call).  A large program has a run for nearly every line, so every
// run but the last is kept as a few bytes of differences from the run
// before it: about three bytes a line instead of a record of six words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct line_run {
  int32_t source = 0;
  int32_t segment = 0;
  int32_t line = 0;
  uint32_t offset = 0;
  uint32_t count = 1;
  uint32_t step = 0;
};

class line_run_list {
 public:
  bool empty() const { return !has_last_; }
  // The run added last, which may still grow.
  line_run& back() { return last_; }
  void push_back(const line_run& run);
  void clear();

  // Calls f(const line_run&) for every run, in the order they were added.
  template <typename F>
  void for_each(F f) const {
    line_run run;
    std::size_t at = 0;
    while (at < used_) {
      decode(run, &at);
      f(static_cast<const line_run&>(run));
    }
    if (has_last_) f(static_cast<const line_run&>(last_));
  }

 private:
  void encode(const line_run& run);
  void decode(line_run& run, std::size_t* at) const;

  struct bytes_free {
    void operator()(uint8_t* bytes) const;
  };
  // The earlier runs, as differences, in the first used_ bytes.  Grown by
  // reallocation, which moves a large block by remapping it and touches no
  // more memory than the bytes written.
  std::unique_ptr<uint8_t[], bytes_free> bytes_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  line_run base_;               // the run the next difference is taken from
  line_run last_;
  bool has_last_ = false;
};
