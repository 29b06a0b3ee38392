// The output driver interface: every object/binary format and every debug
// format is one statically allocated object implementing these operations.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/diagnostics.h"
#include "core/evaluator_interface.h"

struct out_format;
struct debug_format;

// Output call type word: kind in the top 4 bits, length in the low 28.
inline constexpr uint32_t OUT_KIND_MASK = 0xF0000000u;
inline constexpr uint32_t OUT_LEN_MASK = 0x0FFFFFFFu;
inline constexpr uint32_t OUT_RAWDATA = 0x00000000u;
inline constexpr uint32_t OUT_ADDR = 0x10000000u;
inline constexpr uint32_t OUT_REL2ADR = 0x20000000u;
inline constexpr uint32_t OUT_REL4ADR = 0x30000000u;
inline constexpr uint32_t OUT_RESV = 0x40000000u;
// On a 4-byte OUT_ADDR of 64-bit code: the processor sign-extends the field
// to 64 bits (a displacement, or the immediate of a 64-bit operation), so a
// format that can say so (ELF64's R_X86_64_32S) checks the address that way.
// Only the formats that hold 64-bit code see it; it is not part of the length.
inline constexpr uint32_t OUT_SIGN_EXTENDED = 0x08000000u;

// fmt_option kinds.
inline constexpr int INFO_SWITCH = 0;

// Debug type word: count << 8 | kind.
inline constexpr int32_t DEBUG_TYPE_CODE = 0x08;
inline constexpr int32_t DEBUG_TYPE_BYTE = 0x10;
inline constexpr int32_t DEBUG_TYPE_WORD = 0x18;
inline constexpr int32_t DEBUG_TYPE_DWORD = 0x20;
inline constexpr int32_t DEBUG_TYPE_FLOAT = 0x28;
inline constexpr int32_t DEBUG_TYPE_QWORD = 0x30;
inline constexpr int32_t DEBUG_TYPE_TBYTE = 0x38;
// DQ of integers, which only 64-bit code takes (DQ is otherwise floats).
inline constexpr int32_t DEBUG_TYPE_QWORD_INT = 0x40;

// The symbol table's definition operation (symbol_define / symbol_update).
using define_symbol_fn = void (*)(const char* name, int32_t segment,
                                  int32_t offset, const char* special,
                                  int is_label, int is_external,
                                  out_format* ofmt, report_fn report);

struct debug_format {
  const char* long_name;
  const char* keyword;

  debug_format(const char* long_name_, const char* keyword_)
      : long_name(long_name_), keyword(keyword_) {}

  virtual void dbg_init(out_format* ofmt, void* id, FILE* out_file,
                        report_fn report) = 0;
  // file_name may be null; the caller frees it after the call.
  virtual void dbg_line(const char* file_name, int32_t line,
                        int32_t segto) = 0;
  virtual void dbg_symbol(const char* name, int32_t segment, int32_t offset,
                          int is_global, const char* special) = 0;
  virtual void dbg_directive(const char* name, const char* value) = 0;
  virtual void dbg_type(int32_t type_word) = 0;
  virtual void dbg_output(int kind, void* param) = 0;
  virtual void dbg_finish() = 0;

 protected:
  ~debug_format() = default;
};

struct out_format {
  const char* long_name;
  const char* keyword;
  debug_format* const* debug_formats;  // null-terminated
  debug_format* current_debug;
  const char* const* std_macros;  // null-terminated, or null

  out_format(const char* long_name_, const char* keyword_,
             debug_format* const* debug_formats_,
             const char* const* std_macros_)
      : long_name(long_name_),
        keyword(keyword_),
        debug_formats(debug_formats_),
        current_debug(debug_formats_[0]),
        std_macros(std_macros_) {}

  virtual void fmt_init(FILE* out_file, report_fn report,
                        define_symbol_fn define_symbol,
                        evaluator_fn evaluator) = 0;
  virtual int fmt_option(int kind, char** text_ref) = 0;
  virtual void fmt_output(int32_t segto, const void* data, uint32_t type,
                          int32_t segment, int32_t wrt) = 0;
  virtual void fmt_symbol(const char* name, int32_t segment, int32_t offset,
                          int is_global, const char* special) = 0;
  // name null: the default section (also stores the default bits).
  virtual int32_t fmt_section(char* name, int pass, int* bits_ref) = 0;
  virtual int32_t fmt_base_segment(int32_t segment) = 0;
  virtual int fmt_directive(char* name, char* value, int pass) = 0;
  virtual void fmt_output_name(const char* in_name, char* out_name,
                               report_fn report) = 0;
  virtual void fmt_finish(int debug_info) = 0;
  // Whether raw bytes for segto may come in one call where the source gave
  // several, with the same file and messages as the separate calls.
  virtual bool fmt_joins_rawdata(int32_t /*segto*/) const { return false; }

 protected:
  ~out_format() = default;
};
