// Replaying the preprocessor's output.  Every pass sees the same lines
// unless a line depends on a value that a pass can change (a label or the
// location in a preprocessor expression), so an assembly pass writes its
// lines, with the source position and the macro calls each lies in, to a
// temporary file (a small recording stays in memory), and later passes read
// them back instead of preprocessing again.
//
// The preprocessor's own messages are printed by every pass but the final
// one: the final pass always may replay, an earlier one only a recording
// that gave no message.  A listing, which the preprocessor feeds line by
// line, turns the replay off.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "core/settings.h"
#include "preproc/internals.h"
#include "preproc/preproc.h"

namespace {

// A record: its size (4 bytes, the rest of the record), a flag byte, the
// fields the flags announce, then the line's text and its NUL.
enum : unsigned char {
  R_NEXT_LINE = 1,  // the source line number is the previous one plus one
  R_LINE = 2,       // a source line number follows
  R_NAME = 4,       // a source file name follows (a run-long pointer)
  R_NOTES = 8,      // the line's origin and the macro calls it lies in follow
  R_END = 16,       // the end of the source: no text
};

constexpr size_t SPOOL_BLOCK = size_t{1} << 20;

struct replay_state {
  bool enabled = true;
  FILE* spool = nullptr;
  std::vector<char> buffer;  // records to write, or the window read back
  size_t used = 0;           // bytes in buffer
  size_t pos = 0;            // next byte of the window
  bool recording = false;
  bool complete = false;
  bool messages = false;  // the recorded pass reported something
  bool replaying = false;
  std::string file_name;
  unsigned long generation = 0;  // of the source texts it was made from
  int32_t last_line = 0;
  const char* last_name = nullptr;  // interned
  unsigned long last_name_change = 0;  // src_name_changes() when taken
  bool name_known = false;
  call_notes notes;          // of the line recorded or replayed last
  bool notes_now = false;    // the line replayed last lies in a macro call
  int32_t origin_line = 0;
  long long replayed = 0;
  std::string line;  // the line handed out from a recording in memory
};

replay_state rs;

void spool_close() {
  if (rs.spool) fclose(rs.spool);
  rs.spool = nullptr;
  rs.recording = rs.complete = rs.replaying = false;
  rs.used = rs.pos = 0;
  rs.notes_now = false;
  std::vector<char>().swap(rs.buffer);
  std::string().swap(rs.line);
}

bool spool_flush() {
  if (rs.used && fwrite(rs.buffer.data(), 1, rs.used, rs.spool) != rs.used) return false;
  rs.used = 0;
  return true;
}

// At least n bytes of the spool in the window from pos on; false when the
// file ends first.
bool window_hold(size_t n) {
  if (rs.used - rs.pos >= n) return true;
  if (!rs.spool) return false;
  size_t left = rs.used - rs.pos;
  memmove(rs.buffer.data(), rs.buffer.data() + rs.pos, left);
  rs.pos = 0;
  rs.used = left;
  size_t want = n > SPOOL_BLOCK ? n : SPOOL_BLOCK;
  if (rs.buffer.size() < want) rs.buffer.resize(want);
  while (rs.used < n) {
    size_t got = fread(rs.buffer.data() + rs.used, 1, rs.buffer.size() - rs.used, rs.spool);
    if (got == 0) return false;
    rs.used += got;
  }
  return true;
}

template <class T>
T take_value(const char*& p) {
  T value;
  memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

// Writes at a place made big enough first.
struct record_writer {
  char* w;
  template <class T>
  void value(const T& v) {
    memcpy(w, &v, sizeof v);
    w += sizeof v;
  }
  void bytes(const void* p, size_t n) {
    memcpy(w, p, n);
    w += n;
  }
};

void record_position(unsigned char flags, const char* text, size_t length) {
  int32_t line = src_get_line();
  // The name changes rarely, and only by a new text (a freed name's place
  // may be taken by the next, so the count of changes is compared).
  const unsigned long name_change = src_name_changes();
  if (!rs.name_known || name_change != rs.last_name_change) {
    const char* name = origin_name(src_get_name());
    if (!rs.name_known || name != rs.last_name) flags |= R_NAME;
    rs.last_name = name;
    rs.last_name_change = name_change;
    rs.name_known = true;
  }
  if (line == rs.last_line + 1)
    flags |= R_NEXT_LINE;
  else if (line != rs.last_line)
    flags |= R_LINE;
  int32_t origin_line = 0;
  const call_notes& notes = rs.notes;
  size_t notes_size = 0;
  // Most lines lie in no macro call: the notes are not even looked for.
  if (!(flags & R_END) && include_stack && include_stack->active &&
      collect_call_notes(&rs.notes, &origin_line)) {
    flags |= R_NOTES;
    notes_size = sizeof notes.at_file + 4 + 4;
    for (const call_note& call : notes.calls)
      notes_size += sizeof call.site.file + 4 + 4 + call.macro.size();
  }
  auto size = static_cast<uint32_t>(1 + ((flags & R_LINE) ? 4 : 0) +
                                    ((flags & R_NAME) ? sizeof rs.last_name : 0) + notes_size +
                                    (text ? length + 1 : 0));
  size_t needed = rs.used + sizeof size + size;
  if (needed > rs.buffer.size()) rs.buffer.resize(needed > 2 * rs.buffer.size() ? needed : 2 * rs.buffer.size());
  record_writer out{rs.buffer.data() + rs.used};
  out.value(size);
  out.value(flags);
  if (flags & R_LINE) out.value(line);
  if (flags & R_NAME) out.value(rs.last_name);
  if (flags & R_NOTES) {
    out.value(notes.at_file);
    out.value(origin_line);
    out.value(static_cast<uint32_t>(notes.calls.size()));
    for (const call_note& call : notes.calls) {
      out.value(call.site.file);
      out.value(call.site.line);
      out.value(static_cast<uint32_t>(call.macro.size()));
      out.bytes(call.macro.data(), call.macro.size());
    }
  }
  if (text) out.bytes(text, length + 1);
  rs.used = static_cast<size_t>(out.w - rs.buffer.data());
  rs.last_line = line;
}

}  // namespace

void pp_use_replay(bool on) { rs.enabled = on; }
long long pp_replayed_lines() { return rs.replayed; }

bool replay_begin(const char* file_name, int pass) {
  bool may = rs.enabled && !list_name[0];
  bool quiet = pass == 2 ? pass_stage == 2 : pass == 1 && !rs.messages;
  if (may && quiet && rs.complete && rs.file_name == file_name &&
      rs.generation == source_texts_generation()) {
    // A small recording never left the buffer.
    if (rs.spool) {
      rewind(rs.spool);
      rs.used = 0;
    }
    rs.pos = 0;
    rs.recording = false;
    rs.replaying = true;
    rs.last_line = 0;
    rs.notes_now = false;
    return true;
  }
  spool_close();
  if (!may || pass != 1) return false;
  rs.recording = true;
  rs.messages = false;
  rs.generation = source_texts_generation();
  rs.file_name = file_name;
  rs.last_line = 0;
  rs.name_known = false;
  return false;
}

bool replay_running() { return rs.replaying; }

void replay_record(const char* line) {
  if (!rs.recording) return;
  if (line)
    record_position(0, line, strlen(line));
  else
    record_position(R_END, nullptr, 0);
  // The file is made when the first block is full.
  if ((rs.used >= SPOOL_BLOCK && !rs.spool && !(rs.spool = tmpfile())) ||
      (rs.spool && (rs.used >= SPOOL_BLOCK || !line) && !spool_flush()) ||
      (rs.spool && !line && fflush(rs.spool) != 0)) {
    spool_close();  // no room for the file costs the replay, nothing else
    return;
  }
  if (!line) {
    rs.recording = false;
    rs.complete = true;
  }
}

void replay_spoil() {
  if (rs.recording) spool_close();
}

void replay_message() { rs.messages = true; }

char* replay_next_line() {
  if (!rs.replaying) return nullptr;
  const char* p = nullptr;
  uint32_t size = 0;
  if (window_hold(sizeof size)) {
    p = rs.buffer.data() + rs.pos;
    size = take_value<uint32_t>(p);
    if (!window_hold(sizeof size + size)) p = nullptr;
  }
  if (!p) {
    // The file was written whole in this run: nothing short of a failing
    // disk cuts it.
    report_fn report = pp_reporter ? pp_reporter : corelib_report();
    report(SEV_FATAL | DIAG_NO_POSITION, "unable to read back the preprocessed source");
    rs.replaying = false;
    return nullptr;
  }
  p = rs.buffer.data() + rs.pos + sizeof size;
  rs.pos += sizeof size + size;
  auto flags = take_value<unsigned char>(p);
  int32_t line = rs.last_line;
  if (flags & R_NEXT_LINE) ++line;
  if (flags & R_LINE) line = take_value<int32_t>(p);
  if (flags & R_NAME) {
    const char* name = take_value<const char*>(p);
    mem_free(src_set_name(name ? mem_strdup(name) : nullptr));
  }
  src_set_line(line);
  rs.last_line = line;
  rs.notes_now = flags & R_NOTES;
  if (rs.notes_now) {
    rs.notes.at_file = take_value<const char*>(p);
    rs.origin_line = take_value<int32_t>(p);
    rs.notes.calls.resize(take_value<uint32_t>(p));
    for (call_note& call : rs.notes.calls) {
      call.site.file = take_value<const char*>(p);
      call.site.line = take_value<int32_t>(p);
      auto n = take_value<uint32_t>(p);
      call.macro.assign(p, n);
      p += n;
    }
  }
  if (flags & R_END) {
    rs.replaying = false;
    return nullptr;
  }
  ++rs.replayed;
  // The caller may write into the line: a recording kept in memory, which
  // later passes replay again, hands out a copy.
  if (!rs.spool) {
    rs.line.assign(p);
    return rs.line.data();
  }
  return const_cast<char*>(p);
}

void replay_notes() {
  if (rs.notes_now) print_call_notes(rs.notes, rs.origin_line);
}

void replay_end(bool keep) {
  if (rs.replaying || !keep || !rs.complete) spool_close();
}
