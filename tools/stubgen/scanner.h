// Export scanner of stubgen: finds "_EXPORT <declaration>(<parameters>)" in
// C text.  Four states; at every position the longest matching rule wins.
#ifndef STUBGEN_SCANNER_H
#define STUBGEN_SCANNER_H

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace stubgen {

enum scan_state : int { INITIAL = 0, DO_COMMENT = 1, DO_EXPORT = 2, DO_ARGS = 3 };

// Writes the name of `state` ("INITIAL" ... or "?? <n>") into `out` with a
// terminating zero and returns its length.  Uses no library call, so the
// interrupt handler may use it.
std::size_t format_state_name(int state, char* out, std::size_t size);

// Where the scanner takes its bytes from.  get() returns a byte (0-255) or
// -1 at the end; failed() tells afterwards whether the end was a read error.
class byte_source {
 public:
  virtual ~byte_source() = default;
  virtual int get() = 0;
  virtual bool failed() const { return false; }
};

class file_source : public byte_source {
 public:
  explicit file_source(std::FILE* f) : f_(f) {}
  int get() override { return std::getc(f_); }
  bool failed() const override { return std::ferror(f_) != 0; }

 private:
  std::FILE* f_;
};

class string_source : public byte_source {
 public:
  explicit string_source(std::string text) : text_(std::move(text)) {}
  int get() override {
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// What the scanner hands out while it runs.
class scan_listener {
 public:
  virtual ~scan_listener() = default;
  // A line feed met between _EXPORT and the parameter list.
  virtual void line_feed() = 0;
  // A declaration completed by the parenthesis that closes its parameter list.
  virtual void declaration(const char* text) = 0;
};

enum class scan_status { ok, nested_comment, unexpected_eof, buffer_overflow, read_error };

class export_scanner {
 public:
  // The declaration buffer holds at most this many characters plus a zero.
  static constexpr std::size_t buffer_size = 500;

  explicit export_scanner(scan_listener& listener) : listener_(listener) {}

  // Scans one file to its end.  The line number restarts at 1; the state
  // carries over (it is INITIAL after every successful file).
  scan_status scan(byte_source& src);

  // Read asynchronously by the interrupt handler, hence atomic.
  int line() const { return line_.load(std::memory_order_relaxed); }
  int state() const { return state_.load(std::memory_order_relaxed); }

 private:
  // A small window over the input: the rules look at most two bytes ahead,
  // except a "//" comment, which looks for the line feed that ends it.
  class lookahead {
   public:
    explicit lookahead(byte_source& src) : src_(src) {}
    int peek(std::size_t k);
    void advance(std::size_t n);

   private:
    byte_source& src_;
    std::vector<unsigned char> buf_;
    std::size_t head_ = 0;
    bool at_end_ = false;
  };

  bool append(char c);
  void set_state(int s) { state_.store(s, std::memory_order_relaxed); }
  void next_line() {
    int n = line();
    if (n < INT_MAX) line_.store(n + 1, std::memory_order_relaxed);
  }

  scan_listener& listener_;
  std::atomic<int> state_{INITIAL};
  std::atomic<int> line_{0};
  char buffer_[buffer_size] = {};
  std::size_t pos_ = 0;
  int depth_ = 0;

  static_assert(std::atomic<int>::is_always_lock_free,
                "the interrupt handler reads the position without locks");
};

}  // namespace stubgen

#endif
