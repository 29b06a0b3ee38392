// OMF record construction and writing.

#include "output/obj/omf_record.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/corelib.h"

// Builds OMF records in fixed buffers and writes them with length and checksum. Callers add fields
// through the omf_* functions, mark whole entries with omf_commit, and must go on with the record
// each adder returns, because a full record is replaced or emptied on the way. A record with an
// owner grows into a chain through `previous`, while one without is written out and reused. Full
// data records of a chain move to a temporary file, and omf_write_chain puts those bytes back
// ahead of the records still in memory.
static FILE* record_output = nullptr;
static bool names_upper = false;

void omf_set_output(FILE* file) { record_output = file; }

// Data records that are complete (a later record continues the chain)
// wait in a temporary file, written as they will be in the object with
// their fixups, so that memory does not grow with the bytes of a segment.
// The extents of each chain, in order, are copied into the object when
// the chain is written.
struct spill_extent {
  long start;
  long length;
};
static FILE* spill_file = nullptr;
static long spill_size = 0;
static bool spill_failed = false;
// Keyed by the address of the owner's pointer, which stays the same while the records of a chain
// are replaced.
static std::unordered_map<omf_record**, std::vector<spill_extent>> spilled;

static void write_record(const omf_record* rec);
static std::vector<omf_record*> oldest_first(omf_record* rec);

// False when there is no spill file: the record then stays in the chain.
static bool spill_record(omf_record* rec) {
  // Creating the file is tried once; after a failure the records stay in memory until
  // omf_spill_release.
  if (!spill_file && !spill_failed) {
    spill_file = std::tmpfile();
    spill_failed = !spill_file;
  }
  if (!spill_file) return false;
  FILE* saved = record_output;
  // write_record and omf_write_chain write to the global output, so it is switched for the two
  // calls and then restored.
  record_output = spill_file;
  long start = spill_size;
  write_record(rec);
  if (rec->fixups) omf_write_chain(rec->fixups);
  record_output = saved;
  long end = std::ftell(spill_file);
  if (end < 0) end = start;
  spill_size = end;
  std::vector<spill_extent>& extents = spilled[rec->owner];
  // Adjacent writes of one chain merge: extent {0, 1000} followed by 500 bytes at 1000 becomes {0,
  // 1500}. Output of another chain in between starts a new extent.
  if (!extents.empty() && extents.back().start + extents.back().length == start)
    extents.back().length += end - start;
  else
    extents.push_back({start, end - start});
  mem_free(rec);
  return true;
}

static void copy_spilled(omf_record** owner) {
  auto found = spilled.find(owner);
  if (found == spilled.end()) return;
  // A stream must be flushed or repositioned between writing and reading. The writes themselves
  // are not tested, so their errors surface here.
  if (std::fflush(spill_file) != 0 || std::ferror(spill_file))
    corelib_report()(SEV_FATAL | DIAG_NO_POSITION, "unable to write temporary file of OBJ data");
  uint8_t block[65536];
  for (const spill_extent& e : found->second) {
    std::fseek(spill_file, e.start, SEEK_SET);
    for (long left = e.length; left > 0;) {
      size_t want = left > static_cast<long>(sizeof block) ? sizeof block : static_cast<size_t>(left);
      size_t got = std::fread(block, 1, want, spill_file);
      if (got == 0)
        corelib_report()(SEV_FATAL | DIAG_NO_POSITION, "unable to read temporary file of OBJ data");
      if (record_output) std::fwrite(block, 1, got, record_output);
      left -= static_cast<long>(got);
    }
  }
  spilled.erase(found);
  // Further spilling appends at the end again.
  std::fseek(spill_file, 0, SEEK_END);
}

void omf_spill_release() {
  spilled.clear();
  if (spill_file) std::fclose(spill_file);
  spill_file = nullptr;
  spill_size = 0;
  spill_failed = false;
}
void omf_set_uppercase(bool on) { names_upper = on; }

// Type, header function, parameters and owner survive, so the same record can be filled again.
static void reset(omf_record* rec) {
  rec->used = 0;
  rec->committed = 0;
  rec->has_header = false;
  rec->width = 0;
}

// The header is not written yet, which lets the caller set parm first. The owner is pointed at the
// new record, but linking `previous` is left to the caller.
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
    // Set before the call, because a header function that adds fields comes back here through
    // check.
    rec->has_header = true;
    if (rec->header) rec->header(rec);
    // The header counts as committed, so a continuation leaves it behind and writes its own.
    rec->committed = rec->used;
  }
  return rec;
}

static void write_record(const omf_record* rec) {
  if (rec->committed == 0 || !record_output) return;
  uint8_t type = static_cast<uint8_t>(rec->type + (rec->width == 32 ? 1 : 0));
  // The length counts the checksum byte as well as the committed bytes; uncommitted bytes are not
  // written.
  uint32_t length = static_cast<uint32_t>(rec->committed) + 1;
  unsigned sum = type + (length & 0xFF) + (length >> 8);
  std::fputc(type, record_output);
  write_le16(length, record_output);
  std::fwrite(rec->buffer, 1, static_cast<size_t>(rec->committed),
              record_output);
  for (int i = 0; i < rec->committed; ++i) sum += rec->buffer[i];
  // Makes all bytes of the record add up to 0 modulo 256: a sum of 0x1234 gives 0xCC, and a low
  // byte of 0 gives 0.
  std::fputc(static_cast<int>((0x100 - (sum & 0xFF)) & 0xFF), record_output);
}

omf_record* omf_continue(omf_record* rec) {
  int moved = rec->used - rec->committed;
  uint8_t pending[OMF_RECORD_MAX];
  // Saved first, since below the record may be freed or its buffer reused.
  std::memcpy(pending, rec->buffer + rec->committed, static_cast<size_t>(moved));
  int width = rec->width;

  omf_record* next;
  if (rec->owner) {
    next = omf_new(rec->type, rec->header, rec->owner);
    std::memcpy(next->parm, rec->parm, sizeof next->parm);
    // The old record keeps only its complete entries.
    rec->used = rec->committed;
    if (rec->type != OMF_LEDATA || !spill_record(rec)) next->previous = rec;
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
  // Still too long in a fresh record, so no further continuation could help.
  if (rec->used + n > OMF_RECORD_MAX)
    corelib_report()(SEV_PANIC, "OBJ: record entry too long");
  return rec;
}

// Counts the header only once omf_start has written it.
int omf_room(const omf_record* rec) { return OMF_RECORD_MAX - rec->used; }

omf_record* omf_force_width(omf_record* rec, int width) {
  // The width is carried by the type byte of the whole record, so a change of width needs a new
  // record. A width of 0 is still undecided and takes either.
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

// Small values also take four bytes once the record is 32-bit; otherwise they settle it as 16-bit.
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
  // The top bit marks the two-byte form, high byte first, leaving 15 bits for the value: 0x123
  // becomes 0x81 0x23.
  rec->buffer[rec->used++] = static_cast<uint8_t>(((value >> 8) | 0x80) & 0xFF);
  rec->buffer[rec->used++] = static_cast<uint8_t>(value);
  return rec;
}

omf_record* omf_comdef_length(omf_record* rec, uint32_t value) {
  if (value <= 0x80) return omf_byte(rec, value);
  // The prefix byte tells how many little-endian bytes follow: 0x12345 becomes 0x84 0x45 0x23
  // 0x01.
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

// The bytes are not split across records, so n has to fit in one beside its header and any
// uncommitted bytes.
omf_record* omf_bytes(omf_record* rec, const uint8_t* bytes, int n) {
  rec = check(rec, n);
  std::memcpy(rec->buffer + rec->used, bytes, static_cast<size_t>(n));
  rec->used += n;
  return rec;
}

// Marks the end of a whole entry. Later bytes move together to the next record if this one
// overflows.
void omf_commit(omf_record* rec) { rec->committed = rec->used; }

// Uncommitted bytes are dropped, and the next field added writes the header anew.
void omf_flush(omf_record* rec) {
  write_record(rec);
  reset(rec);
}

// The chain from its oldest record on; walked without recursion, since a
// large segment has thousands of data records.
static std::vector<omf_record*> oldest_first(omf_record* rec) {
  std::vector<omf_record*> chain;
  for (; rec; rec = rec->previous) chain.push_back(rec);
  // Being a copy of the links, the list lets callers free each record as they go.
  return {chain.rbegin(), chain.rend()};
}

void omf_write_chain(omf_record* rec) {
  // Spilled records are older than those in memory, so they go first.
  if (rec && rec->type == OMF_LEDATA && rec->owner) copy_spilled(rec->owner);
  for (omf_record* r : oldest_first(rec)) {
    write_record(r);
    // Fixups follow directly after the data record they belong to, as they do in the spill file.
    if (r->fixups) omf_write_chain(r->fixups);
    mem_free(r);
  }
}

void omf_free_chain(omf_record* rec) {
  // Forgets the extents, or a later chain with the same owner would inherit them.
  if (rec && rec->owner) spilled.erase(rec->owner);
  for (omf_record* r : oldest_first(rec)) {
    if (r->fixups) omf_free_chain(r->fixups);
    mem_free(r);
  }
}
