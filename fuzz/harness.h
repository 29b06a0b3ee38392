// Shared pieces of the in-process fuzz targets: fatal reports unwind back
// into the target instead of ending the process, reports go nowhere, and a
// private scratch directory holds the files a target has to hand to code
// that only reads from disk.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "preproc/preproc.h"

struct fuzz_exit {
  int status;
};

inline void fuzz_exit_hook(int status) { throw fuzz_exit{status}; }

// A sink for reports: printing them would only slow the fuzzer down.  Set
// VEKT_FUZZ_VERBOSE to see them when replaying a finding.
inline FILE* fuzz_report_stream() {
  static FILE* stream = getenv("VEKT_FUZZ_VERBOSE") ? stderr : fopen("/dev/null", "w");
  return stream;
}

// Fresh driver state for one input.
inline void fuzz_reset_driver() {
  settings_reset();
  // diag_reset closes a stream opened by -E, but the sink is ours to keep.
  if (diag_stream() == fuzz_report_stream()) diag_set_stream(nullptr);
  diag_reset();
  diag_set_stream(fuzz_report_stream());
  corelib_set_report(report_diagnostic);
  set_exit_hook(fuzz_exit_hook);
  pass_stage = 1;
}

// The preprocessor's limits, lowered so that an input reaching one (a
// runaway expansion inside %rep, say) takes milliseconds rather than the
// seconds the real limits allow under the sanitizers; the paths that end
// there are the same.
inline void fuzz_lower_limits() {
  pp_limits limits;
  limits.expansion_tokens = 1 << 16;
  limits.expansion_text = 1 << 22;
  limits.argument_scan = 1 << 20;
  limits.pass_expansion = 1 << 22;
  limits.expanded_lines = 200000;
  limits.body_tokens = 100000;
  pp_set_limits(limits);
}

// The scratch directory of this process (created on first use, removed at
// exit); names handed out are relative to nothing, always absolute.
inline const std::string& fuzz_scratch_dir() {
  static std::string dir = [] {
    const char* base = getenv("VEKT_FUZZ_TMP");
    std::string pattern = std::string(base ? base : "/tmp") + "/vekt_fuzz_XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    static std::string keep = pattern;
    atexit([] { std::string cmd = "rm -rf '" + keep + "'"; if (system(cmd.c_str())) {} });
    return pattern;
  }();
  return dir;
}

// False when the file cannot be written (a name the target wrote as a
// directory, say): the input then simply lacks that file.
inline bool fuzz_write_file(const std::string& name, const char* data, size_t size) {
  std::string path = fuzz_scratch_dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  return true;
}

// Empties the scratch directory (it holds plain files only), so that no
// file of an earlier input changes how this one runs.
inline void fuzz_clear_scratch() {
  DIR* dir = opendir(fuzz_scratch_dir().c_str());
  if (!dir) abort();
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = fuzz_scratch_dir() + "/" + name;
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
  }
  closedir(dir);
}

// The input up to (not including) the first line end, as a C string.
inline std::string fuzz_first_line(const uint8_t* data, size_t size) {
  size_t n = 0;
  while (n < size && data[n] != '\n' && data[n] != '\r' && data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(data), n);
}

// Splits an input into files: the text up to the first line "@@@ NAME" is
// `first', each such line starts the file NAME (letters, digits, '.', '_'
// and '-' kept, anything else dropped).  A later file of the same name
// replaces the earlier one.
inline std::map<std::string, std::string> fuzz_split_files(const uint8_t* data, size_t size,
                                                           const std::string& first) {
  std::map<std::string, std::string> files;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  std::string name = first;
  const char* start = p;
  auto is_marker = [&](const char* q) {
    return end - q >= 4 && q[0] == '@' && q[1] == '@' && q[2] == '@' && q[3] == ' ';
  };
  const char* q = p;
  for (;;) {
    const char* marker = nullptr;
    for (; q < end; ++q) {
      if ((q == p || q[-1] == '\n') && is_marker(q)) { marker = q; break; }
    }
    files[name].assign(start, marker ? marker : end);
    if (!marker) break;
    const char* n = marker + 4;
    std::string next;
    while (n < end && *n != '\n') {
      char c = *n++;
      if (next.size() < 64 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '_' || c == '-'))
        next += c;
    }
    if (n < end) ++n;
    name = next.empty() || next == "." || next == ".." ? "unnamed" : next;
    start = q = n;
  }
  return files;
}

// The same files written to the scratch directory, which is also made the
// working directory: for code that reads only from disk.
inline void fuzz_write_files(const uint8_t* data, size_t size, const std::string& first) {
  static bool moved = false;
  if (!moved) {
    if (chdir(fuzz_scratch_dir().c_str()) != 0) abort();
    moved = true;
  }
  fuzz_clear_scratch();
  for (const auto& [name, text] : fuzz_split_files(data, size, first))
    fuzz_write_file(name, text.data(), text.size());
}

// Paths the targets must never reach: devices that never end and the
// kernel's pseudo files.
inline bool fuzz_names_device(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  return text.find("/dev") != std::string::npos || text.find("/proc") != std::string::npos ||
         text.find("/sys") != std::string::npos;
}
