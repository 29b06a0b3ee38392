// The plain line source: reads the file line by line without preprocessing.
#include "driver/plain_source.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/corelib.h"
#include "core/input_files.h"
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
    pos_ = 0;
    // Read once for the whole run: a pipe or standard input has no second
    // reading, and later passes need none.
    int error = 0;
    text_ = source_text_open(file_name, &error);
    if (!text_) {
      diag_attach_reason(file_name, error);
      report(SEV_FATAL | DIAG_NO_POSITION, "unable to open input file `%s'", file_name);
      vekt_exit(1);
    }
  }

  char* next_line() override {
    if (!text_) return nullptr;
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
        continue;
      }
      if (listing_) listing_->listing_source_line(0, line);
      return line;
    }
  }

  void cleanup(int pass) override {
    close_file();
    if (pass == 0) {
      source_texts_release();
      mem_free(line_);
      line_ = nullptr;
      line_size_ = 0;
    }
  }

 private:
  void close_file() { text_ = nullptr; }

  // One line up to (not including) its LF, in the buffer every line
  // shares; null at end of file with nothing read.  Bytes are taken as
  // they come, NULs included, so any file content yields lines.
  char* read_line() {
    size_t used = 0;
    bool read = false;
    for (;;) {
      if (pos_ == text_->size && !source_text_more(text_)) break;
      const char* start = text_->data + pos_;
      size_t avail = text_->size - pos_;
      const char* lf = static_cast<const char*>(memchr(start, '\n', avail));
      size_t take = lf ? static_cast<size_t>(lf - start) : avail;
      if (used + take > SOURCE_LINE_MAX) {
        report_(SEV_FATAL, "%s", SOURCE_LINE_TOO_LONG);
        vekt_exit(1);
      }
      if (line_size_ - used < take + 10) {
        if (!line_size_) line_size_ = 512;
        while (line_size_ - used < take + 10) line_size_ += line_size_;
        line_ = static_cast<char*>(mem_realloc(line_, line_size_));
      }
      memcpy(line_ + used, start, take);
      used += take;
      pos_ += take;
      read = true;
      if (lf) {
        ++pos_;
        break;
      }
    }
    if (!read) return nullptr;
    source_text_passed(text_, pos_);
    line_[used] = '\0';
    return line_;
  }

  source_text* text_ = nullptr;
  int increment_ = 1;
  listing_interface* listing_ = nullptr;
  report_fn report_ = nullptr;
  size_t pos_ = 0;  // next byte of text_ not yet taken
  char* line_ = nullptr;  // the line handed out last
  size_t line_size_ = 0;
};

static plain_line_source plain_source_instance;

line_source* plain_source() { return &plain_source_instance; }
