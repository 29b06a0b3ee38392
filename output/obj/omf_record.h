// OMF record construction: fixed 1024-byte buffers that are committed entry
// by entry and continued into a fresh record of the same kind when full, so
// that no entry ever straddles two records.
#pragma once

#include <cstdint>
#include <cstdio>

// Largest record body (type, length and checksum excluded).
inline constexpr int OMF_RECORD_MAX = 1024;
// Longest name a one-byte length can count.
inline constexpr int OMF_NAME_MAX = 255;
// Largest value an OMF index can hold in its two-byte form.
inline constexpr uint32_t OMF_INDEX_MAX = 0x7FFF;

// Record type codes, 16-bit variants (a 32-bit record is written as code+1).
inline constexpr uint8_t OMF_THEADR = 0x80;
inline constexpr uint8_t OMF_COMENT = 0x88;
inline constexpr uint8_t OMF_MODEND = 0x8A;
inline constexpr uint8_t OMF_EXTDEF = 0x8C;
inline constexpr uint8_t OMF_PUBDEF = 0x90;
inline constexpr uint8_t OMF_LINNUM = 0x94;
inline constexpr uint8_t OMF_LNAMES = 0x96;
inline constexpr uint8_t OMF_SEGDEF = 0x98;
inline constexpr uint8_t OMF_GRPDEF = 0x9A;
inline constexpr uint8_t OMF_FIXUPP = 0x9C;
inline constexpr uint8_t OMF_LEDATA = 0xA0;
inline constexpr uint8_t OMF_COMDEF = 0xB0;

struct omf_record;
using omf_header_fn = void (*)(omf_record* rec);

struct omf_record {
  uint8_t type;
  int used;
  int committed;    // bytes of complete entries (the header included)
  bool has_header;  // the header writer has run for this record
  int width;        // 0 not fixed yet, 16 or 32
  omf_header_fn header;
  uint32_t parm[3];
  omf_record* fixups;      // data records: their FIXUPP chain
  omf_record** owner;      // the field that references this record, or null
  omf_record* previous;    // earlier record of the same chain
  uint8_t buffer[OMF_RECORD_MAX];
};

// Where records without an owner go when they are full or flushed, and
// whether names are written in upper case.
void omf_set_output(FILE* file);
void omf_set_uppercase(bool on);

// A fresh record.  With an owner, *owner is set to it.
omf_record* omf_new(uint8_t type, omf_header_fn header, omf_record** owner);

// Every item writer may continue the record and returns the record that now
// receives the data: callers must carry on with the returned pointer.
omf_record* omf_byte(omf_record* rec, uint32_t value);
omf_record* omf_word(omf_record* rec, uint32_t value);
omf_record* omf_word_be(omf_record* rec, uint32_t value);
omf_record* omf_dword(omf_record* rec, uint32_t value);
omf_record* omf_x(omf_record* rec, uint32_t value);  // word or dword by width
omf_record* omf_index(omf_record* rec, uint32_t value);
omf_record* omf_comdef_length(omf_record* rec, uint32_t value);
omf_record* omf_name(omf_record* rec, const char* name);
omf_record* omf_bytes(omf_record* rec, const uint8_t* bytes, int n);
void omf_commit(omf_record* rec);

// Makes sure the header is there and returns the record (helps callers that
// need the header's parms settled before they measure room).
omf_record* omf_start(omf_record* rec);
omf_record* omf_force_width(omf_record* rec, int width);
omf_record* omf_continue(omf_record* rec);
int omf_room(const omf_record* rec);

// Writes an ownerless record if it holds entries and makes it empty again.
void omf_flush(omf_record* rec);
// Writes a chain (earlier records first, each followed by its fixups) and
// frees every record in it.
void omf_write_chain(omf_record* rec);
// Frees a chain without writing it.
void omf_free_chain(omf_record* rec);
// Closes the temporary file that complete data records wait in; after the
// file is written or the writer is reset.
void omf_spill_release();
