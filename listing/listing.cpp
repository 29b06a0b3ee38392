// The listing file: each final-pass source line with its running number,
// the offset and hex bytes it produced and its macro nesting level.
//
// A source line is held back ("pending") until the next line arrives or its
// bytes overflow the data column, so the bytes of a line land on its own
// listing line.  Quiet (.nolist) expansions, TIMES copies and INCBIN
// contents are kept out.

#include "listing/listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/corelib.h"
#include "core/output_file.h"
#include "listing/listing_offset.h"
#include "core/format_interface.h"

int listing_user_off = 0;

inline constexpr int LIST_LINE_MAX = 215;  // source text kept per line
inline constexpr int LIST_DATA_MAX = 18;   // hex digits (9 bytes) per line
inline constexpr int LIST_SUPPRESS_INCBIN = 1;
inline constexpr int LIST_SUPPRESS_TIMES = 2;

struct quiet_frame {
  int level;
  bool quiet;
};

class listing_file final : public listing_interface {
 public:
  void listing_open(const char* file_name, report_fn report) override;
  void listing_close() override;
  void listing_bytes(int32_t offset, const void* data, uint32_t type) override;
  void listing_source_line(int kind, const char* text) override;
  void listing_level_up(int kind) override;
  void listing_level_down(int kind) override;

  void set_line_offset(int32_t offset) { line_offset = offset; }
  bool is_active() const { return active; }

 private:
  void emit();
  void append(int32_t offset, const char* text, size_t length);
  void push_frame(int frame_level, bool quiet);

  bool active = false;
  output_file file;  // installed when the run succeeds
  FILE* out = nullptr;
  report_fn out_report = nullptr;
  char* out_name = nullptr;  // for the write-failure message
  long counter = 0;

  bool line_pending = false;
  char line_text[LIST_LINE_MAX + 1] = "";
  int line_level = 0;

  // Room for the digits, the continuation mark and the terminator.
  char data[LIST_DATA_MAX + 2] = "";
  size_t data_len = 0;
  int32_t data_offset = 0;

  // Start of the line now being assembled (the pass loop reports it), used
  // by a marker that opens an empty data column.
  int32_t line_offset = 0;
  bool line_offset_known = false;

  int level = 0;
  int suppressed = 0;

  quiet_frame* frames = nullptr;
  int frame_count = 0;
  int frame_capacity = 0;

  friend void listing_line_offset(int32_t offset);
};

static listing_file the_listing;

listing_interface* listing_generator() { return &the_listing; }

void listing_line_offset(int32_t offset) {
  if (!the_listing.active) return;
  the_listing.line_offset = offset;
  the_listing.line_offset_known = true;
}

void listing_file::push_frame(int frame_level, bool quiet) {
  if (frame_count == frame_capacity) {
    frame_capacity = frame_capacity ? frame_capacity * 2 : 8;
    frames = static_cast<quiet_frame*>(
        mem_realloc(frames, sizeof(quiet_frame) * frame_capacity));
  }
  frames[frame_count++] = {frame_level, quiet};
}

void listing_file::listing_open(const char* file_name, report_fn report) {
  if (active) listing_close();
  errno = 0;
  out = file.open(file_name, "w", "listing");
  if (!out) {
    diag_attach_reason(file_name, errno);
    report(SEV_ERROR, "unable to open listing file `%s'", file_name);
    active = false;
    return;
  }
  active = true;
  out_report = report;
  mem_free(out_name);
  out_name = mem_strdup(file_name);
  counter = 0;
  level = 0;
  suppressed = 0;
  line_pending = false;
  line_text[0] = '\0';
  line_level = 0;
  data[0] = '\0';
  data_len = 0;
  data_offset = 0;
  line_offset = 0;
  line_offset_known = false;
  frame_count = 0;
  push_frame(0, true);
}

void listing_file::listing_close() {
  if (!active) return;
  mem_free(frames);
  frames = nullptr;
  frame_count = frame_capacity = 0;
  emit();
  // A listing cut short by a full disk must fail the run, not pass for one.
  bool failed = !file.close_stream();
  out = nullptr;
  active = false;
  if (failed && out_report)
    out_report(SEV_ERROR | DIAG_NO_POSITION, "unable to write listing file `%s'", out_name);
  mem_free(out_name);
  out_name = nullptr;
}

void listing_file::emit() {
  if (!line_pending && data_len == 0) return;
  ++counter;
  std::fprintf(out, "%6ld ", counter);
  if (data_len)
    std::fprintf(out, "%08lX %-*s", static_cast<unsigned long>(static_cast<uint32_t>(data_offset)),
                 LIST_DATA_MAX + 1, data);
  else
    std::fprintf(out, "%*s", LIST_DATA_MAX + 10, "");
  if (line_level) {
    std::fprintf(out, "%s<%d>", level <= 9 ? " " : "", line_level);
    if (line_pending) std::fprintf(out, " %s", line_text);
  } else if (line_pending) {
    std::fprintf(out, "     %s", line_text);
  }
  std::fputc('\n', out);
  line_pending = false;
  data[0] = '\0';
  data_len = 0;
}

void listing_file::append(int32_t offset, const char* text, size_t length) {
  if (data_len && data_len + length > LIST_DATA_MAX) {
    data[data_len++] = '-';
    data[data_len] = '\0';
    emit();
  }
  if (data_len == 0) data_offset = offset;
  // A lone piece never exceeds the column (the longest is "<res ...>").
  if (length > LIST_DATA_MAX) length = LIST_DATA_MAX;
  std::memcpy(data + data_len, text, length);
  data_len += length;
  data[data_len] = '\0';
}

static const char hex_digits[] = "0123456789ABCDEF";

static size_t put_hex(char* dest, const unsigned char* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    dest[2 * i] = hex_digits[bytes[i] >> 4];
    dest[2 * i + 1] = hex_digits[bytes[i] & 15];
  }
  return static_cast<size_t>(2 * n);
}

void listing_file::listing_bytes(int32_t offset, const void* data_in,
                                 uint32_t type) {
  if (!active || suppressed || listing_user_off) return;
  uint32_t kind = type & OUT_KIND_MASK;
  uint32_t length = type & OUT_LEN_MASK;
  char piece[24];
  if (kind == OUT_RAWDATA) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data_in);
    for (uint32_t i = 0; i < length; ++i)
      append(offset + static_cast<int32_t>(i), piece, put_hex(piece, bytes + i, 1));
    return;
  }
  if (kind == OUT_RESV) {
    int n = std::snprintf(piece, sizeof piece, "<res %08lX>",
                          static_cast<unsigned long>(length));
    append(offset, piece, static_cast<size_t>(n));
    return;
  }
  // Address fields: the 32-bit value in memory (little-endian) order.
  // An 8-byte field (64-bit code) carries a 64-bit value.
  uint64_t value;
  if (kind == OUT_ADDR && length == 8) {
    std::memcpy(&value, data_in, sizeof value);
  } else {
    uint32_t narrow;
    std::memcpy(&narrow, data_in, sizeof narrow);
    value = narrow;
  }
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  int width;
  char open, close;
  if (kind == OUT_ADDR) {
    width = length == 4 || length == 8 ? static_cast<int>(length) : 2;
    open = '[';
    close = ']';
  } else if (kind == OUT_REL2ADR || kind == OUT_REL4ADR) {
    width = kind == OUT_REL4ADR ? 4 : 2;
    open = '(';
    close = ')';
  } else {
    return;
  }
  size_t n = 0;
  piece[n++] = open;
  n += put_hex(piece + n, bytes, width);
  piece[n++] = close;
  append(offset, piece, n);
}

void listing_file::listing_source_line(int kind, const char* text) {
  if (!active) return;
  if (listing_user_off) {
    // The line that switched the listing off is still pending: it goes out
    // now under its own number, then the hidden lines are only counted.
    emit();
    ++counter;
    return;
  }
  if (frame_count && frames[frame_count - 1].quiet) {
    if (kind == LIST_LEVEL_MACRO) return;
    --frame_count;
  }
  emit();
  line_pending = true;
  size_t n = std::strlen(text);
  if (n > LIST_LINE_MAX) n = LIST_LINE_MAX;
  std::memcpy(line_text, text, n);
  line_text[n] = '\0';
  line_level = level;
  line_offset_known = false;
}

void listing_file::listing_level_up(int kind) {
  if (!active) return;
  if (kind == LIST_LEVEL_INCBIN || kind == LIST_LEVEL_TIMES) {
    suppressed |= kind == LIST_LEVEL_INCBIN ? LIST_SUPPRESS_INCBIN
                                            : LIST_SUPPRESS_TIMES;
    if (listing_user_off) return;
    const char* marker = kind == LIST_LEVEL_INCBIN ? "<incbin>" : "<rept>";
    int32_t at = data_len == 0 && line_offset_known ? line_offset : data_offset;
    append(at, marker, std::strlen(marker));
    return;
  }
  ++level;
  if (frame_count && frames[frame_count - 1].quiet &&
      kind == LIST_LEVEL_INCLUDE)
    push_frame(level, false);
  else if (kind == LIST_LEVEL_QUIET)
    push_frame(level, true);
}

void listing_file::listing_level_down(int kind) {
  if (!active) return;
  if (kind == LIST_LEVEL_INCBIN || kind == LIST_LEVEL_TIMES) {
    suppressed &= ~(kind == LIST_LEVEL_INCBIN ? LIST_SUPPRESS_INCBIN
                                              : LIST_SUPPRESS_TIMES);
    return;
  }
  // An unbalanced call must not drive the depth below the file level.
  if (level > 0) --level;
  while (frame_count && frames[frame_count - 1].level > level) --frame_count;
}
