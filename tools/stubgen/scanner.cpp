/*
 * Runs a state machine over the bytes of one source and hands completed declarations to the
 * listener. The scan peeks through a lookahead window, picks a rule by state and then consumes
 * bytes. From INITIAL it enters a comment or, after the export mark, gathers text in one buffer
 * until the outer parenthesis closes. State and line number are atomics that can be read mid-scan;
 * the state outlives a scan, while the window is new for each.
 */
#include "tools/stubgen/scanner.h"

namespace stubgen {

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t'; }

std::size_t copy_text(const char* text, char* out, std::size_t size, std::size_t at) {
  while (*text && at + 1 < size) out[at++] = *text++;
  return at;
}

}  // namespace

std::size_t format_state_name(int state, char* out, std::size_t size) {
  static const char* const names[] = {"INITIAL", "DO_COMMENT", "DO_EXPORT", "DO_ARGS"};
  if (size == 0) return 0;
  std::size_t n = 0;
  if (state >= INITIAL && state <= DO_ARGS) {
    n = copy_text(names[state], out, size, 0);
  } else {
    n = copy_text("?? ", out, size, 0);
    char digits[12];
    std::size_t d = 0;
    unsigned v = state < 0 ? 0u - static_cast<unsigned>(state) : static_cast<unsigned>(state);
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (state < 0 && n + 1 < size) out[n++] = '-';
    while (d > 0 && n + 1 < size) out[n++] = digits[--d];
  }
  out[n] = '\0';
  return n;
}

// Returns the byte k places past the read position without consuming it, or -1 past the end. Once
// the source reports its end it is not asked again.
int export_scanner::lookahead::peek(std::size_t k) {
  while (buf_.size() - head_ <= k && !at_end_) {
    int c = src_.get();
    if (c < 0)
      at_end_ = true;
    else
      buf_.push_back(static_cast<unsigned char>(c));
  }
  return k < buf_.size() - head_ ? buf_[head_ + k] : -1;
}

// n must not exceed what peek has loaded: the window just resets, so bytes beyond it would not be
// skipped.
void export_scanner::lookahead::advance(std::size_t n) {
  head_ += n;
  if (head_ >= buf_.size()) {
    buf_.clear();
    head_ = 0;
  } else if (head_ > 4096 && head_ * 2 > buf_.size()) {
    // Drop what was consumed once it dominates, keeping the window linear.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

bool export_scanner::append(char c) {
  // The last cell is kept for the zero, so 499 characters fit and the next one is refused.
  if (pos_ >= buffer_size - 1) return false;
  buffer_[pos_++] = c;
  buffer_[pos_] = '\0';
  return true;
}

scan_status export_scanner::scan(byte_source& src) {
  lookahead in(src);
  line_.store(1, std::memory_order_relaxed);
  // Once a "//" search has run into the end of the file without a line feed,
  // no later "//" of the file can find one either; remembering this keeps a
  // run of slashes at the end from being searched again and again.
  bool no_line_feed_to_end = false;

  for (;;) {
    int c = in.peek(0);
    if (c < 0) {
      // A failed read also arrives as -1, so it is told apart before the state decides whether the
      // end is valid.
      if (src.failed()) return scan_status::read_error;
      return state() == INITIAL ? scan_status::ok : scan_status::unexpected_eof;
    }
    // Look further only where a rule needs it, so that input arriving from a
    // pipe or terminal is scanned as far as it has come.
    int c1 = c == '/' || c == '*' || c == '\r' ? in.peek(1) : -1;
    bool newline = c == '\n' || (c == '\r' && c1 == '\n');
    std::size_t newline_len = c == '\n' ? 1 : 2;

    switch (state()) {
      case INITIAL:
        if (c == '/' && c1 == '*') {
          in.advance(2);
          set_state(DO_COMMENT);
        } else if (c == '/' && c1 == '/' && !no_line_feed_to_end) {
          std::size_t k = 2;
          int d;
          while ((d = in.peek(k)) >= 0 && d != '\n') ++k;
          if (d == '\n') {
            in.advance(k + 1);
            next_line();
          } else {
            no_line_feed_to_end = true;
            // Just one slash is consumed, so the text behind it still goes through the other
            // rules.
            in.advance(1);
          }
        } else if (newline) {
          in.advance(newline_len);
          next_line();
        } else if (c == '_') {
          static const char word[] = "_EXPORT";
          std::size_t k = 1;
          while (word[k] && in.peek(k) == word[k]) ++k;
          // The blank after the word is required: _EXPORTS does not match.
          if (word[k] == '\0' && is_blank(in.peek(k))) {
            in.advance(k + 1);
            while (is_blank(in.peek(0))) in.advance(1);
            pos_ = 0;
            buffer_[0] = '\0';
            set_state(DO_EXPORT);
          } else {
            in.advance(1);
          }
        } else {
          in.advance(1);
        }
        break;

      case DO_COMMENT:
        if (newline) {
          in.advance(newline_len);
          next_line();
        } else if (c == '*' && c1 == '/') {
          in.advance(2);
          set_state(INITIAL);
        } else if (c == '/' && c1 == '*') {
          return scan_status::nested_comment;
        } else {
          in.advance(1);
        }
        break;

      case DO_EXPORT:
        if (c == '(') {
          in.advance(1);
          // The opening parenthesis is not counted, so a ")" met at depth 0 ends the list. In
          // f(int (*g)(int)) the depth goes 0, 1, 0, 1, 0 before the last ")" completes the
          // declaration.
          depth_ = 0;
          if (!append('(')) return scan_status::buffer_overflow;
          set_state(DO_ARGS);
        } else if (c == '\n') {
          in.advance(1);
          listener_.line_feed();
        } else if (is_blank(c)) {
          while (is_blank(in.peek(0))) in.advance(1);
          if (!append(' ')) return scan_status::buffer_overflow;
        } else {
          in.advance(1);
          if (!append(static_cast<char>(c))) return scan_status::buffer_overflow;
        }
        break;

      case DO_ARGS:
        if (newline) {
          in.advance(newline_len);
          next_line();
        } else if (is_blank(c)) {
          while (is_blank(in.peek(0))) in.advance(1);
          if (!append(' ')) return scan_status::buffer_overflow;
        } else {
          in.advance(1);
          if (!append(static_cast<char>(c))) return scan_status::buffer_overflow;
          if (c == '(') {
            ++depth_;
          } else if (c == ')') {
            if (depth_ > 0) {
              --depth_;
            } else {
              // The listener gets the scanner's own buffer, emptied right after the call, so it
              // must copy any text it wants to keep.
              listener_.declaration(buffer_);
              pos_ = 0;
              buffer_[0] = '\0';
              set_state(INITIAL);
            }
          }
        }
        break;
    }
  }
}

}  // namespace stubgen
