// Files vekt writes (object, listing, preprocessed text, error messages):
// written under a temporary name in the destination's directory and renamed
// over the destination only when the run succeeds, so that an interrupted
// or failed run never leaves a truncated or mixed file, and a destination
// that turns out to be one of the run's inputs is never replaced.
#pragma once

#include <cstdio>
#include <string>

class output_file {
 public:
  output_file() = default;
  // One never finished (an in-process run cut short) drops its temporary.
  ~output_file() { abandon(false); }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Opens name for writing (mode "w" or "wb"); what names the kind of file
  // in messages ("output", "listing", ...).  keep_on_failure: the file is
  // installed even when the run fails (the error-message file).  A
  // device, a pipe, a terminal or a name under /dev or /proc is written
  // directly.  Null, with errno set, when the file cannot be created.
  FILE* open(const char* name, const char* mode, const char* what,
             bool keep_on_failure = false);
  FILE* stream() const { return stream_; }
  const char* name() const { return name_.c_str(); }
  bool is_open() const { return registered_; }

  // The writer closes the stream itself from here on (fmt_finish does).
  void hand_over_stream() { stream_ = nullptr; }
  // Flushes and closes the stream; false when a write failed.
  bool close_stream();

  // Installs the file under its name.  The destination is checked once
  // more against every input the run read: replacing one is a fatal error
  // naming both.
  void commit();
  // Drops the temporary; remove_destination also deletes the destination
  // (as a failed run does), unless it is one of the run's inputs.
  void abandon(bool remove_destination);

 private:
  // On and off the list of open files (signals blocked by the caller for
  // list, by unlist itself).
  void list(FILE* stream);
  void unlist();
  friend void output_files_finish(bool success);
  friend void output_files_remove_temporaries();
  friend bool output_file_owns(FILE* stream);

  std::string name_;
  std::string target_;  // the destination with symbolic links followed
  char* temp_ = nullptr;  // temporary name (mem owned); null when direct
  FILE* stream_ = nullptr;
  bool keep_on_failure_ = false;
  bool registered_ = false;
  const char* what_ = "output";
  output_file* next_ = nullptr;
};

// Ends every open output file: success installs them all; failure
// removes the temporaries and the destinations, except that the
// error-message file is installed all the same.  Called at every exit.
void output_files_finish(bool success);

// True when stream is that of an open output file (which closes it).
bool output_file_owns(FILE* stream);

// SIGINT, SIGTERM and SIGHUP remove every temporary and then end the
// process by the same signal, the destinations left as they were.  A
// signal ignored when vekt started stays ignored.
void output_files_catch_signals();

// The input that writing name would destroy: the file input_name names
// (by device and inode, or by path when name does not exist yet) or any
// input recorded so far; null when there is none.
const char* output_input_conflict(const char* name, const char* input_name);
// Refuses, with a fatal error naming both, to write name (a file of the kind what) when
// it is the file input_name names or any input recorded so far.
void output_refuse_input(const char* name, const char* what, const char* input_name);
