// In-process runs of driver code: fatal reports and panics end in
// vekt_exit, which the harness turns into a C++ exception so that a test
// can look at the exit status and at what was reported.
#pragma once

#include <cstdio>
#include <string>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "core/settings.h"

struct vekt_exited {
  int status;
};

inline void throw_on_exit(int status) { throw vekt_exited{status}; }

// Fresh driver state with reports going to a temporary file.
class report_capture {
 public:
  report_capture() {
    settings_reset();
    diag_reset();
    corelib_set_report(report_diagnostic);
    set_exit_hook(throw_on_exit);
    stream_ = tmpfile();
    diag_set_stream(stream_);
  }
  ~report_capture() {
    set_exit_hook(nullptr);
    diag_set_stream(nullptr);
    diag_reset();
    fclose(stream_);
    mem_free(src_set_name(nullptr));
    src_set_line(0);
    pass_stage = 1;
  }
  report_capture(const report_capture&) = delete;
  report_capture& operator=(const report_capture&) = delete;

  // Everything reported so far; clears it.
  std::string take() {
    fflush(stream_);
    std::string text;
    rewind(stream_);
    int c;
    while ((c = getc(stream_)) != EOF) text += static_cast<char>(c);
    fclose(stream_);
    stream_ = tmpfile();
    diag_set_stream(stream_);
    return text;
  }

 private:
  FILE* stream_;
};

// Runs f; returns the exit status it ended with, or -1 if it returned.
template <typename F>
int exit_status_of(F f) {
  try {
    f();
  } catch (const vekt_exited& e) {
    return e.status;
  }
  return -1;
}
