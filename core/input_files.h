// Every file a run reads: source texts read once and kept for later passes,
// and the identities (device and inode) of all inputs, so that no output is
// ever written over one of them.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>

// A source text, read on demand and kept: a FIFO, standard input or a
// process substitution can be read only once, and later passes (and later
// inclusions of the same file) are served from memory.  Bytes arrive in
// blocks, so an endless device is stopped by the reader's own line limit
// rather than by reading it whole first.  A regular file is mapped whole
// instead: its pages come from the system's file cache, and the pages a
// reader has passed can be given back (source_text_passed), so that a
// large source does not stay resident for the whole run.
struct source_text {
  const char* data = nullptr;  // moves when more is read: keep offsets, not pointers
  size_t size = 0;       // bytes read so far
  size_t capacity = 0;
  bool complete = false;  // end of file reached
  FILE* stream = nullptr;  // still being read; null once complete
  bool own_stream = true;  // false for standard input
  bool mapped = false;     // data is a read-only mapping of the file
  size_t released_below = 0;  // mapped pages below this were given back
};

// Opens name ("-" is standard input) for reading as a source text, or
// returns the text already opened under that name in this run.  Null when
// it cannot be read: *error is then the system's error number (ENOENT
// for a file that does not exist, EISDIR for a directory).
source_text* source_text_open(const char* name, int* error);
// The same for a stream a harness opened itself (an in-memory file set);
// the text takes ownership of the stream.
source_text* source_text_adopt(const char* name, FILE* stream);
// Reads the next block; false when nothing more came (end of file or a
// read error, which ends the text).
bool source_text_more(source_text* text);
// A reader has taken the bytes below pos: a mapped text gives back its
// resident pages there now and then.  They stay readable (they come back
// from the file cache when touched again, in the next pass say).  Called
// for every line, so the usual case, nothing to give back yet, is inline.
// Pages are given back in steps of SOURCE_RELEASE_STEP bytes.
inline constexpr size_t SOURCE_RELEASE_STEP = size_t{1} << 20;
void source_text_release_passed(source_text* text, size_t pos);
inline void source_text_passed(source_text* text, size_t pos) {
  if (text->mapped && (pos < text->released_below || pos - text->released_below >= SOURCE_RELEASE_STEP))
    source_text_release_passed(text, pos);
}
// Frees every text at the end of a run; the identities stay known.
void source_texts_release();
// Changes with every release: what was derived from the texts before it
// (a recording of preprocessed lines, say) belongs to an earlier run.
unsigned long source_texts_generation();

// Records an input by the stream it was opened with (or its stat data).
void input_file_note(const char* name, FILE* stream);
void input_file_note_stat(const char* name, const struct stat& st);
// The name of a recorded input that is the file described by st, or null.
const char* input_file_matching(const struct stat& st);
// Forgets all inputs and texts; for in-process runs.
void input_files_reset();
