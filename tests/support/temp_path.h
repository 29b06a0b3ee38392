// Scratch file names for tests.  CTest runs the cases of one test program
// as parallel processes, so every name carries the process id.
#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

inline std::string test_temp_path(const std::string& name) {
  return ::testing::TempDir() + "vekt_" + std::to_string(getpid()) + "_" + name;
}
