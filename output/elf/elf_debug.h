// Source-level debug formats for ELF objects (DWARF and STABS).  They meet
// their ELF writer only through dbg_output: the writer reports where every
// output call's bytes went, and at the end hands over the list of its
// sections and takes back the debug sections to add.  Nothing here knows
// the writer's tables, so a 64-bit writer can use the same formats with
// 8-byte addresses.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/formats.h"

// dbg_output kinds an ELF writer sends.
inline constexpr int ELF_DEBUG_OUTPUT = 1;    // param: elf_debug_output*
inline constexpr int ELF_DEBUG_SECTIONS = 2;  // param: elf_debug_request*

// Where the bytes of the output call just made went.
struct elf_debug_output {
  int32_t segment;
  uint32_t offset;  // in the section, before the call
  uint32_t length;  // bytes the section grew by
};

// One of the writer's sections, in the writer's order.
struct elf_debug_section_info {
  std::string name;
  int32_t segment;
  bool code;  // SHF_EXECINSTR
  uint32_t size;
};

// A field the linker must fill: the section at `target' (the writer's
// sections first, then the debug sections in the order returned) plus the
// addend, which is also left in the field for REL relocations.
struct elf_debug_reloc {
  uint32_t offset;
  uint32_t target;
  int64_t addend;
  uint8_t width;  // 4, or the address size
};

struct elf_debug_section {
  std::string name;
  std::vector<uint8_t> data;
  std::vector<elf_debug_reloc> relocs;
};

struct elf_debug_request {
  std::vector<elf_debug_section_info> sections;  // in
  std::vector<elf_debug_section> debug;          // out
};

// Little-endian section contents with the relocations among them.
class debug_bytes {
 public:
  explicit debug_bytes(elf_debug_section& s) : sec(s) {}
  uint32_t size() const { return static_cast<uint32_t>(sec.data.size()); }
  void u8(uint32_t v) { sec.data.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) { uint(v, 2); }
  void u32(uint32_t v) { uint(v, 4); }
  void uint(uint64_t v, int n);
  void uleb(uint64_t v);
  void sleb(int64_t v);
  void str(const std::string& s);
  // A field of `width' bytes holding target + addend.
  void reloc(uint32_t target, int64_t addend, uint8_t width);
  void patch32(uint32_t at, uint32_t v);

 private:
  elf_debug_section& sec;
};

// What both formats collect while the source is assembled: a line table per
// section, and the labels with the type of the line that defined each.
class elf_debug_collector : public debug_format {
 public:
  elf_debug_collector(const char* long_name_, const char* keyword_,
                      uint8_t address_size_)
      : debug_format(long_name_, keyword_), address_size(address_size_) {}

  void dbg_init(out_format* ofmt, void* id, FILE* out_file,
                report_fn report) override;
  void dbg_line(const char* file_name, int32_t line, int32_t segto) override;
  void dbg_symbol(const char* name, int32_t segment, int32_t offset,
                  int is_global, const char* special) override;
  void dbg_directive(const char* name, const char* value) override;
  void dbg_type(int32_t type_word) override;
  void dbg_output(int kind, void* param) override;
  void dbg_finish() override;

 protected:
  ~elf_debug_collector() = default;

  struct line_row {
    uint32_t offset;
    uint32_t file;  // index into files
    int32_t line;
  };
  struct section_lines {
    std::vector<line_row> rows;
    uint32_t end = 0;  // past the last byte that has a row
  };
  struct label {
    std::string name;
    int32_t segment;
    uint32_t offset;
    bool global;
    int32_t type_word;  // of the line that defined it; 0 if none came
    int64_t given_size;  // from the declaration's special text, or -1
  };
  // A global label in a code section with the span it is given.
  struct function {
    const label* sym;
    uint32_t section;  // index into the request's sections
    uint32_t start, end;
  };

  // What a data label's line holds, element by element.
  enum class element : uint8_t { byte, word, dword, real4, real8, real10, qword };
  // A label outside the code sections, with the data up to the next label
  // (TIMES and unlabelled lines below included).
  struct variable {
    const label* sym;
    uint32_t section;
    element type;
    uint32_t count;  // elements; 1 for a scalar
  };

  virtual void build(elf_debug_request& request) = 0;

  // Functions of every code section by address, each ending at the next
  // one, its section's end or its declared size, whichever comes first.
  std::vector<function> functions(const elf_debug_request& request) const;
  // Variables by section and address.
  std::vector<variable> variables(const elf_debug_request& request) const;
  static uint32_t element_size(element e);
  static element element_of(int32_t type_word);
  // Section index by segment number.
  static std::unordered_map<int32_t, uint32_t> section_index(
      const elf_debug_request& request);

  const uint8_t address_size;
  std::string source_name;  // of the main file: the first line's file
  std::vector<std::string> files;
  std::unordered_map<int32_t, section_lines> lines;  // by segment
  std::vector<label> labels;

 private:
  void reset();

  bool active = false;
  std::string last_file;
  uint32_t last_file_index = 0;
  int32_t last_line = 0;
  int32_t last_segment = 0;
  bool have_line = false;
  std::unordered_map<std::string, uint32_t> file_index;
  std::unordered_map<std::string, size_t> label_index;
  long typed_label = -1;  // waiting for the type of its line
};

// The formats an ELF32 writer offers, the default first: { dwarf, stabs,
// null, nullptr }.
debug_format* const* elf32_debug_list();
// The same for an ELF64 writer, DWARF with 8-byte addresses.
debug_format* const* elf64_debug_list();
debug_format* dwarf_debug_format(uint8_t address_size);
debug_format* stabs_debug_format();
