// An OMF object reader for the tests: walks every record, checks lengths,
// checksums and cross references, and prints a stable textual dump.  It
// knows nothing of the writer's code; it only reads bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct omf_dump_options {
  bool data = true;  // LEDATA contents as hex lines
};

// True when the file is well formed; dump receives the text either way (up
// to the first problem), error a description of that problem.
bool omf_dump(const std::vector<uint8_t>& file, const omf_dump_options& options,
              std::string& dump, std::string& error);

std::vector<uint8_t> read_binary_file(const std::string& path, bool* ok);
