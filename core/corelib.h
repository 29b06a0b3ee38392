// Core library shared by the whole assembler: allocation that never fails,
// strings, numbers, little-endian writes, segment numbers, the current source
// position, keyword search and the RAA/SAA containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diagnostics.h"

// The library's own diagnostic function (set once by main, gnu format).
void corelib_set_report(report_fn report);
report_fn corelib_report();

// Memory: failure is the fatal "out of memory" report, which does not return.
void* mem_alloc(size_t size);
void* mem_realloc(void* block, size_t size);
void mem_free(void* block);
char* mem_strdup(const char* text);
char* mem_strndup(const char* text, size_t n);

int str_icmp(const char* a, const char* b);
int str_nicmp(const char* a, const char* b, size_t n);
char* concat_alloc(const char* a, const char* b);
void quote_string(char** text_ref);

// Numbers.
int32_t read_number(const char* text, int* error_out);
// The same for the length bytes at text (no sign, no leading blanks), which
// need not end in a zero byte.
int32_t read_number_span(const char* text, size_t length, int* error_out);
// The same read to a width of 32 or 64 bits (a 32-bit result sign-extended);
// the overflow warning names the width.
int64_t read_number_span_wide(const char* text, size_t length, int bits,
                              int* error_out);
int32_t read_char_const(const char* text, int length, int* warn_out);

// Files.
// Size of every file-name buffer: the platform's longest path and its
// terminator.  Longer names are rejected, never truncated.
inline constexpr size_t FILE_NAME_MAX = 4096;
// Closes a finished output file; a failed write or close (full disk, bad
// device) is the fatal "error writing output file", so no incomplete file
// passes for a result.
void close_output_file(FILE* file, report_fn report);
void write_le16(uint32_t value, FILE* file);
void write_le32(uint32_t value, FILE* file);
void write_zeros(uint32_t count, FILE* file);
// output_name is a buffer of FILE_NAME_MAX bytes.
void set_output_extension(const char* input_name, char* output_name,
                          const char* extension, report_fn report);

// Segment numbers: 0, 2, 4, ...; an odd number is the base of the one below.
inline constexpr int32_t NO_SEG = -1;
void seg_reset();
int32_t seg_alloc();

// Current source position.
char* src_set_name(char* name);  // takes ownership; returns the previous one
const char* src_get_name();
// Counts src_set_name calls: a name that may have changed changes it.
unsigned long src_name_changes();
int32_t src_set_line(int32_t n);
int32_t src_get_line();
int src_position_check(int32_t* line_ref, char** name_ref);

// Binary search of a table sorted in ascending byte order.
int name_search(const char* key, const char* const* table, int count);

// RAA: sparse array of 32-bit values indexed by a non-negative position.
struct raa;
raa* raa_create();
void raa_destroy(raa* root);
int32_t raa_get(const raa* root, int32_t position);
[[nodiscard]] raa* raa_write(raa* root, int32_t position, int32_t value);

// SAA: chain of blocks of at most 8192 bytes; elements never straddle blocks
// when appended with saa_append.
struct saa;
saa* saa_create(int32_t elem_len);
void saa_destroy(saa* array);
void* saa_append(saa* array);
void saa_append_bytes(saa* array, const void* bytes, int32_t n);
void saa_rewind(saa* array);
void* saa_next(saa* array);
void* saa_next_chunk(saa* array, int32_t* length_out);
void saa_read_bytes(saa* array, void* dest, int32_t n);
void saa_read_at(saa* array, int32_t offset, void* dest, int32_t n);
void saa_write_at(saa* array, int32_t offset, const void* src, int32_t n);
void saa_write_to_file(saa* array, FILE* file);
int32_t saa_length(const saa* array);  // total bytes used
