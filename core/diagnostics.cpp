// Diagnostic reporting: the position prefix (gnu or vc), the severity word,
// warning classes, and the exit path of fatal errors and panics.
#include "core/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <system_error>

#include "core/corelib.h"
#include "core/output_file.h"
#include "core/settings.h"

// Formats diagnostics, writes them to the chosen stream and then acts on their severity: errors
// are recorded in the settings, while fatal errors and panics leave through vekt_exit. Both public
// report functions pass through report_with and differ only in how the position is written. Notes
// must be attached before the report they belong to, since they wait in shared state until the
// next report takes them. The stream, output file and report function in force are shared state
// too, which diag_reset sets back to defaults.
int pass_stage = 1;

// Indexed directly by class number, which starts at 1, so entry 0 is null and must not be
// compared. The help table below uses the same order.
const char* const warning_class_names[WARN_CLASS_COUNT + 1] = {
    nullptr,         "macro-params",       "macro-selfref",
    "orphan-labels", "number-overflow",    "gnu-elf-extensions",
    "label-like-mnemonic"};
const char* const warning_class_help[WARN_CLASS_COUNT + 1] = {
    nullptr,
    "macro calls with wrong no. of params",
    "cyclic macro self-references",
    "labels alone on lines without trailing `:'",
    "numeric constants greater than 0xFFFFFFFF",
    "using 8- or 16-bit relocation in ELF, a GNU extension",
    "labels alone on lines that look like misspelt instructions"};

int warning_class_find(const char* name) {
  for (int i = 1; i <= WARN_CLASS_COUNT; ++i)
    if (str_icmp(name, warning_class_names[i]) == 0) return i;
  // Zero is no class number, so it can stand for an unknown name.
  return 0;
}

static exit_hook_fn exit_hook = nullptr;
static report_fn report_in_force = report_diagnostic;
static FILE* error_stream = nullptr;  // null: standard error
static FILE* output_file = nullptr;
static const char* output_file_name = nullptr;
static note_source_fn note_source = nullptr;
static std::vector<std::string> attached_notes;
// The form of the report being annotated: its notes follow it.
static int note_vc = 0;

void set_exit_hook(exit_hook_fn hook) { exit_hook = hook; }

void vekt_exit(int status) {
  // Output files are installed only by a run that succeeds.
  output_files_finish(status == 0);
  fflush(nullptr);
  // The hook runs once output files are settled and streams flushed. If it returns, the process
  // still exits.
  if (exit_hook) exit_hook(status);
  exit(status);
}

report_fn diag_report() { return report_in_force; }
void diag_set_report(report_fn report) { report_in_force = report; }

FILE* diag_stream() { return error_stream ? error_stream : stderr; }
void diag_set_stream(FILE* stream) { error_stream = stream; }

void diag_set_output_file(FILE* file, const char* name) {
  output_file = file;
  output_file_name = name;
}

void print_usage_hint() { fputs("type `vekt -h' for help\n", diag_stream()); }

void diag_reset() {
  pass_stage = 1;
  report_in_force = report_diagnostic;
  // A -E file belongs to the option parser, which closes it.
  if (error_stream && error_stream != stdout && error_stream != stderr &&
      !output_file_owns(error_stream))
    fclose(error_stream);
  error_stream = nullptr;
  output_file = nullptr;
  output_file_name = nullptr;
  note_source = nullptr;
  attached_notes.clear();
  note_vc = 0;
}

void remove_written_file(const char* name) {
  if (!name || !name[0]) return;
  std::error_code ec;
  auto kind = std::filesystem::symlink_status(name, ec).type();
  if (ec) return;
  // Only regular files and links are deleted, so an output name such as /dev/null is left alone.
  // The status is that of a link itself, not of its target.
  if (kind == std::filesystem::file_type::regular || kind == std::filesystem::file_type::symlink)
    remove(name);
}

// A fatal error leaves no partial output behind.
static void remove_output_file() {
  if (output_file) {
    // Closed before removal, because some platforms refuse to delete an open file.
    fclose(output_file);
    output_file = nullptr;
  }
  remove_written_file(output_file_name);
  output_file_name = nullptr;
}

static std::string format_text(const char* format, va_list args) {
  va_list copy;
  // An argument list can be walked only once, so the measuring call gets a copy and the original
  // is kept for the real one.
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? n : 0, '\0');
  if (n > 0) vsnprintf(text.data(), n + 1, format, args);
  return text;
}

void diag_attach_note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  attached_notes.push_back(format_text(format, args));
  va_end(args);
}

void diag_attach_reason(const char* name, int error_number) {
  // An error number of 0 means there is no system reason, and nothing is attached.
  if (error_number != 0) diag_attach_note("%s: %s", name, strerror(error_number));
}

void diag_set_note_source(note_source_fn source) { note_source = source; }

static void write_position(FILE* out, int vc, const char* name, long line) {
  if (!name)
    fputs("vekt: ", out);
  else if (vc)
    fprintf(out, "%s(%ld) : ", name, line);
  else
    fprintf(out, "%s:%ld: ", name, line);
}

void diag_note(const char* file, long line, const char* format, ...) {
  FILE* out = diag_stream();
  write_position(out, note_vc, file, line);
  fputs("note: ", out);
  va_list args;
  va_start(args, format);
  vfprintf(out, format, args);
  va_end(args);
  fputc('\n', out);
}

const char* diag_position_text(const char* file, long line) {
  // The result points into this static string and is overwritten by the next call.
  static std::string text;
  text = file ? file : "";
  text += note_vc ? "(" + std::to_string(line) + ")" : ":" + std::to_string(line);
  return text.c_str();
}

static void report_with(int vc, int flags, const char* format, va_list args) {
  int severity = flags & SEV_MASK;
  int warning_class = (flags >> 8) & 0xFF;
  std::vector<std::string> notes;
  // Taken before the early returns below, so a suppressed report discards its notes instead of
  // leaving them to the next one.
  notes.swap(attached_notes);
  // Warnings of class 0 belong to no class and cannot be switched off here.
  if (severity == SEV_WARNING && warning_class != 0 &&
      warning_class <= WARN_CLASS_COUNT && settings.warning_off[warning_class])
    return;
  if ((flags & DIAG_SKIP_FINAL) && pass_stage == 2) return;

  FILE* out = diag_stream();
  // Without a current source file there is no position to show.
  const char* name = (flags & DIAG_NO_POSITION) ? nullptr : src_get_name();
  const long line = static_cast<long>(src_get_line());
  write_position(out, vc, name, line);

  switch (severity) {
    case SEV_WARNING: fputs("warning: ", out); break;
    case SEV_ERROR: fputs("error: ", out); break;
    case SEV_FATAL: fputs("fatal: ", out); break;
    case SEV_PANIC: fputs("panic: ", out); break;
    case SEV_DEBUG: fputs("debug: ", out); break;
    default: break;
  }
  vfprintf(out, format, args);
  fputc('\n', out);
  // Set before the notes are written, because diag_note reads it to match the position style of
  // this report.
  note_vc = vc;
  for (const std::string& note : notes) diag_note(name, line, "%s", note.c_str());
  if (name && note_source && severity != SEV_PANIC) note_source();

  // Recorded before the switch, so a fatal error carrying this flag prints the hint itself.
  if (flags & DIAG_USAGE) settings.usage_hint_pending = 1;
  switch (severity) {
    case SEV_ERROR:
      settings.errors_seen = 1;
      break;
    case SEV_FATAL:
      // Must come before vekt_exit, which does not return. A panic skips both this removal and the
      // usage hint, and exits with status 3.
      remove_output_file();
      if (settings.usage_hint_pending) print_usage_hint();
      vekt_exit(1);
    case SEV_PANIC:
      vekt_exit(3);
    default:
      break;
  }
}

void report_diagnostic(int flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_with(0, flags, format, args);
  va_end(args);
}

void report_diagnostic_vc(int flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report_with(1, flags, format, args);
  va_end(args);
}
