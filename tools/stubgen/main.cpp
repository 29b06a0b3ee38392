// stubgen: scans C files for functions marked _EXPORT and writes the header
// of the generated glue file.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "tools/stubgen/scanner.h"

namespace {

const char* program_path = "stubgen";
bool verbose = false;

// The file being scanned; read by the interrupt handler, hence atomic.
std::atomic<const char*> current_file{nullptr};
const stubgen::export_scanner* active_scanner = nullptr;

void print_usage(std::FILE* out) {
  std::fprintf(out, "syntax: %s [-vh?] <--command> .c-files\n", program_path);
  std::fputs(
      "   -v      verbose mode\n"
      "   --stub  to make stub code\n"
      "   --load  to make loader code\n"
      "   --dxe   to make dxe code\n",
      out);
}

[[noreturn]] void usage(const char* reason) {
  if (reason) std::fprintf(stderr, "%s.\n", reason);
  print_usage(stderr);
  std::exit(1);
}

bool is_help_word(const char* arg) {
  return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-?") == 0 ||
         std::strcmp(arg, "--help") == 0;
}

int current_line() { return active_scanner ? active_scanner->line() : 0; }

void print_position() {
  if (current_line() > 0)
    std::fprintf(stderr, "%s (%d): ", current_file.load(), current_line());
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void scan_error(const char* fmt, ...) {
  std::fputc('\n', stderr);
  print_position();
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::exit(1);
}

void write_all(const char* text, std::size_t len) {
  while (len > 0) {
    ssize_t n = write(STDERR_FILENO, text, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

void write_text(const char* text) { write_all(text, std::strlen(text)); }

// Only write() and _exit() in here: both are async-signal-safe, stdio is not.
// Standard output is line-buffered and every line of it ends in a line feed,
// so _exit loses none of it.
extern "C" void on_interrupt(int) {
  int saved_errno = errno;
  const char* file = current_file.load();
  int line = current_line();
  if (file && line > 0) {
    write_text(file);
    char digits[16];
    std::size_t d = sizeof digits;
    unsigned v = static_cast<unsigned>(line);
    do {
      digits[--d] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    write_text(" (");
    write_all(digits + d, sizeof digits - d);
    write_text("): ");
  }
  char name[32];
  std::size_t len =
      stubgen::format_state_name(active_scanner ? active_scanner->state() : 0, name, sizeof name);
  write_text("state ");
  write_all(name, len);
  write_text(", Break");
  errno = saved_errno;
  _exit(1);
}

// The time for the header: SOURCE_DATE_EPOCH (in UTC, so that the output does
// not depend on the time zone) when set, otherwise the local time.
bool header_time(char* out, std::size_t size) {
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  std::tm* tm;
  if (epoch) {
    if (*epoch == '\0') return false;
    std::int64_t seconds = 0;
    for (const char* p = epoch; *p; ++p) {
      if (*p < '0' || *p > '9') return false;
      if (seconds > (INT64_MAX - (*p - '0')) / 10) return false;
      seconds = seconds * 10 + (*p - '0');
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return false;
    tm = std::gmtime(&t);
  } else {
    std::time_t t = std::time(nullptr);
    tm = std::localtime(&t);
  }
  if (!tm || tm->tm_wday < 0 || tm->tm_wday > 6 || tm->tm_mon < 0 || tm->tm_mon > 11)
    return false;
  // The ctime layout, e.g. "Sat Dec 22 10:00:00 2001".
  std::snprintf(out, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld", days[tm->tm_wday],
                months[tm->tm_mon], tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec,
                static_cast<long long>(tm->tm_year) + 1900);
  return true;
}

class report_listener : public stubgen::scan_listener {
 public:
  void line_feed() override { std::putchar('\n'); }
  void declaration(const char* text) override {
    if (!verbose) return;
    print_position();
    std::fprintf(stderr, "buf: `%s'\n", text);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0]) program_path = argv[0];
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "-v") == 0) {
    verbose = true;
    ++first;
  }
  // Asked for, the usage is the answer: on standard output, and a success.
  if (first < argc && is_help_word(argv[first])) {
    print_usage(stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc - first < 2) usage(nullptr);
  const char* command = argv[first];
  if (std::strcmp(command, "--stub") != 0 && std::strcmp(command, "--load") != 0 &&
      std::strcmp(command, "--dxe") != 0)
    usage("Illegal command");

  char stamp[64];
  if (!header_time(stamp, sizeof stamp)) {
    std::fprintf(stderr, "Invalid SOURCE_DATE_EPOCH `%s'\n", std::getenv("SOURCE_DATE_EPOCH"));
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::printf("/* Generated by %s at %.24s. DO NOT EDIT */\n\n", program_path, stamp);

  report_listener listener;
  stubgen::export_scanner scanner(listener);
  active_scanner = &scanner;

  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  for (int i = first + 1; i < argc; ++i) {
    const char* name = argv[i];
    std::FILE* f = std::fopen(name, "rb");
    if (!f) scan_error("Cannot open file `%s'", name);
    current_file.store(name);
    if (verbose) std::fprintf(stderr, "\nOpening file `%s'\n", name);
    stubgen::file_source src(f);
    stubgen::scan_status status;
    try {
      status = scanner.scan(src);
    } catch (const std::bad_alloc&) {
      std::fputs("out of dynamic memory in scanner\n", stderr);
      return 2;
    }
    switch (status) {
      case stubgen::scan_status::ok: break;
      case stubgen::scan_status::nested_comment: scan_error("Nested comment");
      case stubgen::scan_status::unexpected_eof: scan_error("Unexpected end-of-file");
      case stubgen::scan_status::buffer_overflow: scan_error("buffer overflow");
      case stubgen::scan_status::read_error: scan_error("Cannot read file `%s'", name);
    }
    std::fclose(f);
  }

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("Cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}
