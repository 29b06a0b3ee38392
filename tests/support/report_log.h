// A report function for writer tests that keeps every report as
// "severity: text", so a test can compare them with what it expects.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/diagnostics.h"

namespace report_log {

inline std::vector<std::string> reports;

inline void record_report(int flags, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static const char* const severities[] = {"warning", "error", "fatal", "panic"};
  int severity = flags & SEV_MASK;
  reports.push_back(std::string(severity < 4 ? severities[severity] : "debug") + ": " + text);
}

}  // namespace report_log
