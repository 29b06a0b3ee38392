// OMF record construction and writing.

#include "output/obj/omf_record.h"

#include <cstring>
#include <vector>

#include "core/corelib.h"

static FILE* record_output = nullptr;
static bool names_upper = false;

void omf_set_output(FILE* file) { record_output = file; }
void omf_set_uppercase(bool on) { names_upper = on; }

static void reset(omf_record* rec) {
  rec->used = 0;
  rec->committed = 0;
  rec->has_header = false;
  rec->width = 0;
}

omf_record* omf_new(uint8_t type, omf_header_fn header, omf_record** owner) {
  auto* rec = static_cast<omf_record*>(mem_alloc(sizeof(omf_record)));
  reset(rec);
  rec->type = type;
  rec->header = header;
  rec->parm[0] = rec->parm[1] = rec->parm[2] = 0;
  rec->fixups = nullptr;
  rec->owner = owner;
  rec->previous = nullptr;
  if (owner) *owner = rec;
  return rec;
}

omf_record* omf_start(omf_record* rec) {
  if (!rec->has_header) {
    rec->has_header = true;
    if (rec->header) rec->header(rec);
    rec->committed = rec->used;
  }
  return rec;
}

static void write_record(const omf_record* rec) {
  if (rec->committed == 0 || !record_output) return;
  uint8_t type = static_cast<uint8_t>(rec->type + (rec->width == 32 ? 1 : 0));
  uint32_t length = static_cast<uint32_t>(rec->committed) + 1;
  unsigned sum = type + (length & 0xFF) + (length >> 8);
  std::fputc(type, record_output);
  write_le16(length, record_output);
  std::fwrite(rec->buffer, 1, static_cast<size_t>(rec->committed),
              record_output);
  for (int i = 0; i < rec->committed; ++i) sum += rec->buffer[i];
  std::fputc(static_cast<int>((0x100 - (sum & 0xFF)) & 0xFF), record_output);
}

omf_record* omf_continue(omf_record* rec) {
  int moved = rec->used - rec->committed;
  uint8_t pending[OMF_RECORD_MAX];
  std::memcpy(pending, rec->buffer + rec->committed, static_cast<size_t>(moved));
  int width = rec->width;

  omf_record* next;
  if (rec->owner) {
    next = omf_new(rec->type, rec->header, rec->owner);
    std::memcpy(next->parm, rec->parm, sizeof next->parm);
    next->previous = rec;
    // The old record keeps only its complete entries.
    rec->used = rec->committed;
  } else {
    write_record(rec);
    reset(rec);
    next = rec;
  }
  if (moved) {
    omf_start(next);
    std::memcpy(next->buffer + next->used, pending, static_cast<size_t>(moved));
    next->used += moved;
    // The moved bytes were encoded at the old width.
    next->width = width;
  }
  return next;
}

// Room for n more bytes, with the header written first.
static omf_record* check(omf_record* rec, int n) {
  omf_start(rec);
  if (rec->used + n > OMF_RECORD_MAX) {
    rec = omf_continue(rec);
    omf_start(rec);
  }
  if (rec->used + n > OMF_RECORD_MAX)
    corelib_report()(SEV_PANIC, "OBJ: record entry too long");
  return rec;
}

int omf_room(const omf_record* rec) { return OMF_RECORD_MAX - rec->used; }

omf_record* omf_force_width(omf_record* rec, int width) {
  if (rec->width != 0 && rec->width != width) rec = omf_continue(rec);
  rec->width = width;
  return rec;
}

omf_record* omf_byte(omf_record* rec, uint32_t value) {
  rec = check(rec, 1);
  rec->buffer[rec->used++] = static_cast<uint8_t>(value);
  return rec;
}

omf_record* omf_word(omf_record* rec, uint32_t value) {
  rec = check(rec, 2);
  rec->buffer[rec->used++] = static_cast<uint8_t>(value);
  rec->buffer[rec->used++] = static_cast<uint8_t>(value >> 8);
  return rec;
}

omf_record* omf_word_be(omf_record* rec, uint32_t value) {
  rec = check(rec, 2);
  rec->buffer[rec->used++] = static_cast<uint8_t>(value >> 8);
  rec->buffer[rec->used++] = static_cast<uint8_t>(value);
  return rec;
}

omf_record* omf_dword(omf_record* rec, uint32_t value) {
  rec = check(rec, 4);
  for (int shift = 0; shift < 32; shift += 8)
    rec->buffer[rec->used++] = static_cast<uint8_t>(value >> shift);
  return rec;
}

omf_record* omf_x(omf_record* rec, uint32_t value) {
  if (value > 0xFFFF) rec = omf_force_width(rec, 32);
  rec = check(rec, rec->width == 32 ? 4 : 2);
  // A continued record may have come back with another width.
  if (value > 0xFFFF && rec->width != 32) rec = omf_force_width(rec, 32);
  if (rec->width == 32) return omf_dword(rec, value);
  rec->width = 16;
  return omf_word(rec, value);
}

omf_record* omf_index(omf_record* rec, uint32_t value) {
  if (value < 0x80) return omf_byte(rec, value);
  rec = check(rec, 2);
  rec->buffer[rec->used++] = static_cast<uint8_t>(((value >> 8) | 0x80) & 0xFF);
  rec->buffer[rec->used++] = static_cast<uint8_t>(value);
  return rec;
}

omf_record* omf_comdef_length(omf_record* rec, uint32_t value) {
  if (value <= 0x80) return omf_byte(rec, value);
  int bytes = value <= 0xFFFF ? 2 : value <= 0xFFFFFF ? 3 : 4;
  rec = check(rec, 1 + bytes);
  rec->buffer[rec->used++] = bytes == 2 ? 0x81 : bytes == 3 ? 0x84 : 0x88;
  for (int i = 0; i < bytes; ++i)
    rec->buffer[rec->used++] = static_cast<uint8_t>(value >> (8 * i));
  return rec;
}

omf_record* omf_name(omf_record* rec, const char* name) {
  if (!name) name = "";
  size_t length = std::strlen(name);
  // Over-long names are refused with an error where they enter the writer;
  // cutting here only keeps the record well formed.
  if (length > static_cast<size_t>(OMF_NAME_MAX)) length = OMF_NAME_MAX;
  int n = static_cast<int>(length);
  rec = check(rec, 1 + n);
  rec->buffer[rec->used++] = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (names_upper && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    rec->buffer[rec->used++] = c;
  }
  return rec;
}

omf_record* omf_bytes(omf_record* rec, const uint8_t* bytes, int n) {
  rec = check(rec, n);
  std::memcpy(rec->buffer + rec->used, bytes, static_cast<size_t>(n));
  rec->used += n;
  return rec;
}

void omf_commit(omf_record* rec) { rec->committed = rec->used; }

void omf_flush(omf_record* rec) {
  write_record(rec);
  reset(rec);
}

// The chain from its oldest record on; walked without recursion, since a
// large segment has thousands of data records.
static std::vector<omf_record*> oldest_first(omf_record* rec) {
  std::vector<omf_record*> chain;
  for (; rec; rec = rec->previous) chain.push_back(rec);
  return {chain.rbegin(), chain.rend()};
}

void omf_write_chain(omf_record* rec) {
  for (omf_record* r : oldest_first(rec)) {
    write_record(r);
    if (r->fixups) omf_write_chain(r->fixups);
    mem_free(r);
  }
}

void omf_free_chain(omf_record* rec) {
  for (omf_record* r : oldest_first(rec)) {
    if (r->fixups) omf_free_chain(r->fixups);
    mem_free(r);
  }
}
