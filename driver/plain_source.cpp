// The plain line source: reads the file line by line without preprocessing.
#include "driver/plain_source.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/corelib.h"
#include "listing/listing.h"

// "%line N+I FILE" (as sscanf "%ld+%d %s" would read it).  On a match the
// name is returned as a new text and N, I are stored; else null.
static char* parse_line_marker(const char* text, long* line, int* increment) {
  if (text[0] != '%' || strncmp(text, "%line", 5) != 0) return nullptr;
  const char* p = text + 5;
  char* end;
  long n = strtol(p, &end, 10);
  if (end == p || *end != '+') return nullptr;
  p = end + 1;
  long inc = strtol(p, &end, 10);
  if (end == p) return nullptr;
  p = end;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  const char* name = p;
  while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
  if (p == name) return nullptr;
  *line = n;
  *increment = static_cast<int>(inc);
  return mem_strndup(name, static_cast<size_t>(p - name));
}

class plain_line_source final : public line_source {
 public:
  void reset(const char* file_name, int, report_fn report, evaluator_fn,
             listing_interface* listing) override {
    close_file();
    mem_free(src_set_name(mem_strdup(file_name)));
    src_set_line(0);
    increment_ = 1;
    listing_ = listing;
    report_ = report;
    chunk_pos_ = chunk_len_ = 0;
    errno = 0;
    file_ = fopen(file_name, "r");
    if (!file_) {
      diag_attach_reason(file_name, errno);
      report(SEV_FATAL | DIAG_NO_POSITION, "unable to open input file `%s'",
             file_name);
      vekt_exit(1);
    }
  }

  char* next_line() override {
    if (!file_) return nullptr;
    src_set_line(static_cast<int32_t>(static_cast<uint32_t>(src_get_line()) +
                                      static_cast<uint32_t>(increment_)));
    for (;;) {
      char* line = read_line();
      if (!line) return nullptr;
      line[strcspn(line, "\r\n\x1a")] = '\0';
      long number;
      int increment;
      if (char* name = parse_line_marker(line, &number, &increment)) {
        // The next line carries exactly the given number.
        mem_free(src_set_name(name));
        src_set_line(static_cast<int32_t>(number));
        increment_ = increment;
        mem_free(line);
        continue;
      }
      if (listing_) listing_->listing_source_line(0, line);
      return line;
    }
  }

  void cleanup(int) override { close_file(); }

 private:
  void close_file() {
    if (file_) fclose(file_);
    file_ = nullptr;
  }

  // One line up to (not including) its LF; null at end of file with
  // nothing read.  Bytes are taken as they come, NULs included, so any
  // file content yields lines.
  char* read_line() {
    size_t size = 512, used = 0;
    char* line = nullptr;
    for (;;) {
      if (chunk_pos_ == chunk_len_) {
        chunk_len_ = fread(chunk_, 1, sizeof chunk_, file_);
        chunk_pos_ = 0;
        if (chunk_len_ == 0) break;
      }
      const char* start = chunk_ + chunk_pos_;
      size_t avail = chunk_len_ - chunk_pos_;
      const char* lf = static_cast<const char*>(memchr(start, '\n', avail));
      size_t take = lf ? static_cast<size_t>(lf - start) : avail;
      if (used + take > SOURCE_LINE_MAX) {
        mem_free(line);
        report_(SEV_FATAL, "%s", SOURCE_LINE_TOO_LONG);
        vekt_exit(1);
      }
      if (!line) line = static_cast<char*>(mem_alloc(size));
      if (size - used < take + 10) {
        while (size - used < take + 10) size += size;
        line = static_cast<char*>(mem_realloc(line, size));
      }
      memcpy(line + used, start, take);
      used += take;
      chunk_pos_ += take;
      if (lf) {
        ++chunk_pos_;
        line[used] = '\0';
        return line;
      }
    }
    if (!line) return nullptr;
    line[used] = '\0';
    return line;
  }

  FILE* file_ = nullptr;
  int increment_ = 1;
  listing_interface* listing_ = nullptr;
  report_fn report_ = nullptr;
  char chunk_[65536];
  size_t chunk_pos_ = 0;
  size_t chunk_len_ = 0;
};

static plain_line_source plain_source_instance;

line_source* plain_source() { return &plain_source_instance; }
