// The listing generator's interface; inactive (no -l) it does nothing.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"

inline constexpr int LIST_LEVEL_FILE = 0;
inline constexpr int LIST_LEVEL_MACRO = 1;
inline constexpr int LIST_LEVEL_QUIET = 2;
inline constexpr int LIST_LEVEL_INCLUDE = 3;
inline constexpr int LIST_LEVEL_INCBIN = 4;
inline constexpr int LIST_LEVEL_TIMES = 5;

struct listing_interface {
  virtual void listing_open(const char* file_name, report_fn report) = 0;
  virtual void listing_close() = 0;
  // type: an output-call type word (kind | length).
  virtual void listing_bytes(int32_t offset, const void* data,
                             uint32_t type) = 0;
  virtual void listing_source_line(int kind, const char* text) = 0;
  virtual void listing_level_up(int kind) = 0;
  virtual void listing_level_down(int kind) = 0;

 protected:
  ~listing_interface() = default;
};

// The one listing generator of the program.
listing_interface* listing_generator();

// Set by "[list -]", cleared by "[list +]": nothing is printed meanwhile.
extern int listing_user_off;
