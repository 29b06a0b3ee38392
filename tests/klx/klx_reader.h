// A reader for KELUX2 object files, written from the file layout alone: it
// parses a file into its header records and segments and lists every
// inconsistency it finds (length fields, record lengths, references).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct klx_record {
  uint8_t type = 0;
  uint8_t length = 0;  // the record's length byte
  // relocation (1) and segment relocation (6)
  uint8_t segment_byte = 0;
  uint32_t offset = 0;
  uint8_t width = 0;
  uint16_t referenced = 0;
  // import (2, 7): segment; export (3): segment_byte and offset
  uint16_t segment = 0;
  std::string name;  // import, export, library
  uint32_t bss_size = 0;
};

struct klx_segment_image {
  uint16_t type = 0;
  uint16_t number = 0;
  uint16_t reserved = 0;
  std::vector<uint8_t> bytes;
};

struct klx_object {
  uint32_t object_length = 0;
  uint32_t header_length = 0;
  std::vector<klx_record> records;
  std::vector<klx_segment_image> segments;
  std::vector<std::string> errors;  // empty for a well-formed file

  const klx_segment_image* segment(uint16_t number) const;
  std::vector<const klx_record*> of_type(uint8_t type) const;
};

klx_object klx_read(const std::vector<uint8_t>& file);
klx_object klx_read_file(const std::string& path);
