// A reader for IEEE-695 text objects (LADsoft variant), written from the
// record definitions alone: it splits the file into CR LF lines, parses
// every record, recomputes every checksum, follows section contents byte
// by byte and lists every inconsistency it finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ieee_read_fixup {
  uint32_t position;
  std::string expression;  // between "LR(" and the width
  uint32_t width;
};

struct ieee_read_section {
  uint32_t index = 0;
  char type = 0;  // A, S, M or C
  std::string name;
  bool has_align = false;
  uint32_t align = 0;
  bool has_size = false;
  uint32_t size = 0;
  bool has_address = false;
  uint64_t address = 0;  // ASL
  bool has_data = false;
  std::vector<uint8_t> data;  // fixup fields as zeros
  std::vector<ieee_read_fixup> fixups;
  std::vector<std::string> data_lines;  // the LD and LR lines as written
};

struct ieee_read_symbol {
  uint32_t number = 0;
  std::string name;
  std::string value;  // the ASI/ASN expression, e.g. "R2,10,+"
  std::string type;   // the ATI/ATN value ("" when there is none)
};

struct ieee_read_type {
  uint32_t number;
  uint32_t element_type;
  uint32_t count;
};

struct ieee_object {
  std::vector<std::string> lines;  // without CR LF
  std::string module;
  std::string translator;
  std::string date;  // the 14 digits of DT
  std::vector<std::string> source_files;
  std::vector<ieee_read_section> sections;
  std::string entry;  // the ASG expression, "" when there is none
  std::vector<ieee_read_symbol> publics;
  std::vector<std::string> externals;
  std::vector<ieee_read_type> types;
  std::vector<ieee_read_symbol> locals;
  int checksums = 0;
  std::vector<std::string> errors;  // empty for a well-formed file

  const ieee_read_section* section(const std::string& name) const;
  const ieee_read_section* section_at(uint32_t index) const;
};

ieee_object ieee_read(const std::string& file);
ieee_object ieee_read_file(const std::string& path);
