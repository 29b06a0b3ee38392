// Atomic output files and the refusal to write over an input.
#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "core/input_files.h"

namespace {

// Every file opened and not yet installed or dropped; walked by the signal
// handler, so it is changed only with the caught signals blocked.
output_file* open_files = nullptr;

constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

class signals_blocked {
 public:
  signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CAUGHT_SIGNALS) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signals_blocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// Follows symbolic links as opening the name would, into target.  False
// when the destination is to be written directly: anything but a regular
// file (or a new one), and every name under /dev or /proc (/dev/stdout
// leads to whatever the shell opened, which must be written in place).
bool resolve_target(const char* name, std::string& target) {
  target = name;
  for (int depth = 0; depth < 40; ++depth) {
    if (starts_with(target, "/dev/") || starts_with(target, "/proc/")) return false;
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return S_ISREG(st.st_mode);
    char link[PATH_MAX];
    ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    if (link[0] == '/') {
      target = link;
    } else {
      size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
  }
  return false;  // a loop of links: opening reports it
}

// "dir/.name.XXXXXX" beside the destination, so that the rename stays on
// one file system.
char* temporary_name(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base = "vekt";
  return mem_strdup((dir + "." + base + ".XXXXXX").c_str());
}

// Creates the temporary, filling the name's trailing XXXXXX.  Created with
// mode 0666 so that the umask (or the directory's default ACL) gives the
// file its mode at once, as for a file opened in place: mkstemp's 0600
// needed an fchmod and two umask calls more.  O_EXCL keeps a name someone
// else made (or a link planted there) from being opened.
int create_temporary(char* name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  char* x = name + strlen(name) - 6;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = (static_cast<uint64_t>(getpid()) << 32) ^
                   static_cast<uint64_t>(now.tv_nsec) ^
                   (static_cast<uint64_t>(now.tv_sec) << 20) ^
                   reinterpret_cast<uintptr_t>(&now);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // splitmix64: each attempt a fresh, well-mixed name.
    state += 0x9E3779B97F4A7C15u;
    uint64_t bits = state;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
    bits ^= bits >> 31;
    for (int i = 0; i < 6; ++i, bits /= 62) x[i] = letters[bits % 62];
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts the temporary in the destination's place.  Exchanging the two names
// and unlinking the old file under the temporary one leaves the
// destination whole at every moment, as a rename over it does, but ext4
// (auto_da_alloc) makes a rename over an existing file allocate and start
// writing the new file's blocks there and then, which costs more than the
// rest of a small run.  A new destination, or a file system without the
// exchange, takes the plain rename.
bool install_temporary(const char* temp, const char* target) {
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0)
    return rename(temp, target) == 0;
  if (unlink(temp) == 0) return true;
  // What the exchange took out cannot be unlinked (a directory put there
  // meanwhile, which a rename would have refused): put it back.
  renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE);
  return false;
}

void refuse(const char* what, const char* name, const char* input) {
  diag_report()(SEV_FATAL | DIAG_NO_POSITION, "%s file `%s' would overwrite the input file `%s'",
                what, name, input);
}

// The input that the existing file name is, or null.
const char* input_behind(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0) return nullptr;
  return input_file_matching(st);
}

}  // namespace

FILE* output_file::open(const char* name, const char* mode, const char* what,
                        bool keep_on_failure) {
  if (registered_) abandon(false);
  name_ = name;
  what_ = what;
  keep_on_failure_ = keep_on_failure;
  FILE* stream = nullptr;
  if (resolve_target(name, target_)) {
    char* temp = temporary_name(target_);
    signals_blocked blocked;
    int fd = create_temporary(temp);
    if (fd >= 0) {
      stream = fdopen(fd, mode);
      if (!stream) {
        close(fd);
        unlink(temp);
      }
    }
    if (stream) {
      temp_ = temp;
      list(stream);
      return stream;
    }
    mem_free(temp);
    // A directory vekt may not create files in can still hold a file it
    // may write: that one is written in place.
  }
  stream = fopen(name, mode);
  if (!stream) return nullptr;
  signals_blocked blocked;
  list(stream);
  return stream;
}

void output_file::list(FILE* stream) {
  stream_ = stream;
  registered_ = true;
  next_ = open_files;
  open_files = this;
}

bool output_file::close_stream() {
  if (!stream_) return true;
  // Reports from here on go to standard error, not to a closed stream.
  if (stream_ == diag_stream()) diag_set_stream(nullptr);
  bool ok = fflush(stream_) == 0 && !ferror(stream_);
  if (fclose(stream_) != 0) ok = false;
  stream_ = nullptr;
  return ok;
}

void output_file::unlist() {
  signals_blocked blocked;
  for (output_file** p = &open_files; *p; p = &(*p)->next_)
    if (*p == this) {
      *p = next_;
      break;
    }
  registered_ = false;
}

void output_file::commit() {
  if (!registered_) return;
  bool written = close_stream();
  unlist();
  char* temp = temp_;
  temp_ = nullptr;
  if (temp) {
    if (const char* input = input_behind(target_.c_str())) {
      unlink(temp);
      mem_free(temp);
      refuse(what_, name_.c_str(), input);
    }
    if (written) {
      // A signal between the exchange and the unlink would leave the old
      // file behind under the temporary name.
      signals_blocked blocked;
      written = install_temporary(temp, target_.c_str());
    }
    if (!written) unlink(temp);
    mem_free(temp);
  }
  if (!written)
    diag_report()(SEV_FATAL | DIAG_NO_POSITION, "unable to write %s file `%s'", what_,
                  name_.c_str());
}

void output_file::abandon(bool remove_destination) {
  if (!registered_) return;
  if (stream_ == diag_stream()) diag_set_stream(nullptr);
  if (stream_) fclose(stream_);
  stream_ = nullptr;
  unlist();
  if (temp_) {
    unlink(temp_);
    mem_free(temp_);
    temp_ = nullptr;
  }
  if (remove_destination && !input_behind(name_.c_str())) remove_written_file(name_.c_str());
}

void output_files_finish(bool success) {
  if (success) {
    // Every destination is checked before any is installed, so that a
    // refusal leaves no file of this run behind.
    for (output_file* f = open_files; f; f = f->next_)
      if (f->temp_)
        if (const char* input = input_behind(f->target_.c_str())) {
          const char* what = f->what_;
          std::string name = f->name_;
          f->abandon(false);
          refuse(what, name.c_str(), input);
        }
  }
  // The message file last, so that it holds every report of the run.
  for (;;) {
    output_file* f = open_files;
    while (f && f->keep_on_failure_) f = f->next_;
    if (!f) break;
    if (success)
      f->commit();
    else
      f->abandon(true);
  }
  while (open_files) open_files->commit();
}

bool output_file_owns(FILE* stream) {
  for (output_file* f = open_files; f; f = f->next_)
    if (f->stream_ == stream) return true;
  return false;
}

void output_files_remove_temporaries() {
  for (output_file* f = open_files; f; f = f->next_)
    if (f->temp_) unlink(f->temp_);
}

extern "C" void output_files_on_signal(int sig) {
  output_files_remove_temporaries();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void output_files_catch_signals() {
  for (int sig : CAUGHT_SIGNALS) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = output_files_on_signal;
    sigemptyset(&action.sa_mask);
    for (int other : CAUGHT_SIGNALS) sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
  }
}

const char* output_input_conflict(const char* name, const char* input_name) {
  if (!name || !name[0]) return nullptr;
  struct stat out;
  if (stat(name, &out) != 0) {
    // Not there yet: only the very same path can be the input.
    if (!input_name || !input_name[0]) return nullptr;
    namespace fs = std::filesystem;
    std::error_code ec;
    bool same = fs::absolute(name, ec).lexically_normal() ==
                fs::absolute(input_name, ec).lexically_normal();
    return same ? input_name : nullptr;
  }
  if (!S_ISREG(out.st_mode)) return nullptr;
  struct stat in;
  bool is_stdin = input_name && strcmp(input_name, "-") == 0;
  if (input_name && input_name[0] &&
      (is_stdin ? fstat(0, &in) : stat(input_name, &in)) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    return input_name;
  return input_file_matching(out);
}

void output_refuse_input(const char* name, const char* what, const char* input_name) {
  if (const char* input = output_input_conflict(name, input_name)) refuse(what, name, input);
}
