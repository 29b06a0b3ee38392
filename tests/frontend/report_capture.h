// Collects the diagnostics a unit under test reports.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

struct captured_report {
  int flags;
  std::string text;
};

inline std::vector<captured_report> captured_reports;

// Formatting into the fixed buffer cuts a message longer than 511 characters. Entries pile up
// until a test clears the list, so counts need a clear first.
inline void capture_report(int flags, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  captured_reports.push_back({flags, buffer});
}
