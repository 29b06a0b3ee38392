// Reading the source: logical lines with continuations, C line markers and
// TASM directive words, the include path, entering and leaving include
// files, the dependency list, and the preprocessor's diagnostic wrapper.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/corelib.h"
#include "core/settings.h"
#include "listing/listing.h"
#include "preproc/internals.h"
#include "preproc/preproc.h"

include_frame* include_stack = nullptr;
int pp_pass = 0;
report_fn pp_reporter = nullptr;
evaluator_fn pp_evaluator = nullptr;
listing_interface* pp_listing = nullptr;

struct include_dir {
  include_dir* next;
  char* path;
};
static include_dir* include_dirs = nullptr;

static pp_file_opener file_opener = nullptr;

void pp_set_file_opener(pp_file_opener opener) { file_opener = opener; }

// Every file is read once per run and later passes are served from
// memory.  Null when it cannot be read; *error is the system's reason.
static source_text* open_source(const char* name, int* error) {
  if (!file_opener) return source_text_open(name, error);
  errno = 0;
  FILE* file = file_opener(name);
  *error = file ? 0 : errno;
  return file ? source_text_adopt(name, file) : nullptr;
}

// The dependency list of a -M run, printed by the driver only when the run
// succeeds, and the column it has reached.
static std::string dependency_text;
static int dependency_column = 0;

const char* pp_dependencies() { return dependency_text.c_str(); }

// ---------------------------------------------------------------------------
// Listing (absent in unit tests)

void listing_line(int kind, const char* text) {
  if (pp_listing) pp_listing->listing_source_line(kind, text);
}
void listing_up(int kind) {
  if (pp_listing) pp_listing->listing_level_up(kind);
}
void listing_down(int kind) {
  if (pp_listing) pp_listing->listing_level_down(kind);
}

// ---------------------------------------------------------------------------
// Diagnostics

bool frame_emits(const include_frame* f) {
  return !f->conds || f->conds->state == CS_THEN_ON || f->conds->state == CS_ELSE_ON;
}

void pp_report(int flags, const char* format, ...) {
  if (!top_emits()) return;
  replay_message();
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string long_text;
  const char* text = buffer;
  if (n >= static_cast<int>(sizeof buffer)) {
    // Long messages (a name from a huge line) are printed whole.
    long_text.resize(n + 1);
    va_start(args, format);
    vsnprintf(long_text.data(), n + 1, format, args);
    va_end(args);
    long_text.resize(n);
    text = long_text.c_str();
  }
  report_fn report = pp_reporter ? pp_reporter : corelib_report();
  // Inside a %rep block the message carries no macro prefix.
  block_macro* m = include_stack ? include_stack->active : nullptr;
  if (m && m->name)
    report(flags | DIAG_SKIP_FINAL, "(%s:%d) %s", m->name, m->body_line_no, text);
  else
    report(flags | DIAG_SKIP_FINAL, "%s", text);
}

// ---------------------------------------------------------------------------
// Reading logical lines

// One buffer serves every logical line: a line lives only until it is
// tokenised.
static char* line_buffer = nullptr;
static size_t line_buffer_size = 0;

// Appends the next physical line, its newline included, to the line
// buffer; false at the end of the file with nothing appended.  The text
// arrives in blocks split with memchr, which keeps the cost per byte low,
// and a NUL byte in the input cannot join two lines.
static bool append_physical_line(include_frame* f, size_t* used) {
  bool appended = false;
  source_text* text = f->text;
  for (;;) {
    if (f->input_pos == text->size && !source_text_more(text)) return appended;
    const char* start = text->data + f->input_pos;
    size_t avail = text->size - f->input_pos;
    const char* nl = static_cast<const char*>(memchr(start, '\n', avail));
    size_t n = nl ? static_cast<size_t>(nl - start) + 1 : avail;
    if (*used + n > SOURCE_LINE_MAX) {
      // Reported at the line's own number; the rest of the file is dropped.
      src_set_line(src_get_line() + f->line_step);
      pp_report(SEV_FATAL, "%s", SOURCE_LINE_TOO_LONG);
      f->input_pos = text->size;
      *used = 0;
      return false;
    }
    // Room for the bytes, a terminator and the spare the caller expects.
    if (*used + n + 10 > line_buffer_size) {
      while (*used + n + 10 > line_buffer_size) line_buffer_size *= 2;
      line_buffer = static_cast<char*>(mem_realloc(line_buffer, line_buffer_size));
    }
    memcpy(line_buffer + *used, start, n);
    *used += n;
    f->input_pos += n;
    appended = true;
    if (nl) return true;
  }
}

// Whether the line just taken from f may hold a 0x1A byte.  The text is
// searched once up to its first such byte rather than every line, so that
// a file without one costs no second look at each line; it is searched a
// stretch at a time just ahead of the reader, so that the search does not
// bring a whole mapped file into memory at once.
static bool search_eof_mark(include_frame* f, size_t pos) {
  constexpr size_t STRETCH = size_t{1} << 18;
  const source_text* text = f->text;
  size_t from = f->no_eof_mark_below;
  size_t to = text->size - pos > STRETCH ? pos + STRETCH : text->size;
  const void* mark = memchr(text->data + from, 0x1A, to - from);
  f->no_eof_mark_below = mark ? static_cast<size_t>(static_cast<const char*>(mark) - text->data)
                              : to;
  return pos > f->no_eof_mark_below;
}

static inline bool may_hold_eof_mark(include_frame* f, size_t pos) {
  return pos > f->no_eof_mark_below && search_eof_mark(f, pos);
}

// The standard macros come before the first source line of a pass.
static bool std_macros_left = false;

void source_lines_start() { std_macros_left = true; }

const char* read_source_line(size_t* length) {
  if (std_macros_left) {
    if (const char* line = std_macros_next()) {
      *length = strlen(line);
      return line;
    }
    std_macros_left = false;
  }
  include_frame* f = include_stack;
  if (!f || !f->text) return nullptr;
  if (!line_buffer) {
    line_buffer_size = 512;
    line_buffer = static_cast<char*>(mem_alloc(line_buffer_size));
  }
  size_t used = 0;
  int continuations = 0;
  while (append_physical_line(f, &used)) {
    char* buffer = line_buffer;
    if (buffer[used - 1] != '\n') continue;  // the last line, without newline
    if (used >= 3 && buffer[used - 2] == '\r' && buffer[used - 3] == '\\') {
      used -= 3;
      ++continuations;
    } else if (used >= 2 && buffer[used - 2] == '\\') {
      used -= 2;
      ++continuations;
    } else {
      break;
    }
  }
  if (used == 0) return nullptr;
  source_text_passed(f->text, f->input_pos);
  char* buffer = line_buffer;
  buffer[used] = '\0';
  src_set_line(src_get_line() + f->line_step * (1 + continuations));
  while (used > 0 && (buffer[used - 1] == '\n' || buffer[used - 1] == '\r')) buffer[--used] = '\0';
  if (may_hold_eof_mark(f, f->input_pos))
    if (char* eof_mark = static_cast<char*>(memchr(buffer, 0x1A, used))) {
      *eof_mark = '\0';
      used = static_cast<size_t>(eof_mark - buffer);
    }
  *length = used;
  listing_line(LIST_LEVEL_FILE, buffer);
  return buffer;
}

char* read_plain_source_line(bool* join_refused) {
  include_frame* f = include_stack;
  if (std_macros_left || settings.tasm_mode || !f->text) return nullptr;
  source_text* text = f->text;
  const char* start = text->data + f->input_pos;
  size_t avail = text->size - f->input_pos;
  // A line marker, and a line the text does not yet hold whole.
  if (avail == 0 || *start == '#') return nullptr;
  const char* nl = static_cast<const char*>(memchr(start, '\n', avail));
  if (!nl) return nullptr;
  size_t n = static_cast<size_t>(nl - start);
  // A continuation, a line too long, a line that may hold the end mark.
  if (n > 0 && (nl[-1] == '\\' || (nl[-1] == '\r' && n > 1 && nl[-2] == '\\'))) return nullptr;
  if (n + 1 > SOURCE_LINE_MAX || may_hold_eof_mark(f, f->input_pos + n + 1)) return nullptr;
  // Carriage returns before the newline end in a blank run, which the
  // join drops as trailing blanks, just as reading strips them.
  char* line = join_plain_line(start, n + 1, avail);
  if (!line) {
    *join_refused = true;
    return nullptr;
  }
  f->input_pos += n + 1;
  source_text_passed(text, f->input_pos);
  src_set_line(src_get_line() + f->line_step);
  return line;
}

static void line_buffer_release() {
  mem_free(line_buffer);
  line_buffer = nullptr;
  line_buffer_size = 0;
}

// ---------------------------------------------------------------------------
// C line markers and TASM directive words

static const char* rewrite_tasm_directive(const char* line) {
  static const char* const words[] = {"arg", "elif", "else", "endif", "if", "ifdef",
                                      "ifdifi", "ifndef", "include", "local"};
  static std::string rewritten;
  const char* p = line;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  const char* end = p;
  while (*end && !strchr(" \t\n\v\f\r", *end)) ++end;
  size_t n = end - p;
  if (n == 0 || n > 7) return line;
  char word[8];
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    word[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  word[n] = '\0';
  int index = name_search(word, words, static_cast<int>(sizeof words / sizeof *words));
  if (index < 0) return line;
  if (strcmp(word, "ifdifi") == 0)
    rewritten = "%ifdef BOGUS";
  else
    rewritten = std::string("%") + p;
  return rewritten.c_str();
}

const char* convert_line_marker(const char* line) {
  static std::string marker;
  if (line[0] == '#' && line[1] == ' ') {
    const char* p = line + 2;
    long number = strtol(p, nullptr, 10);
    p += strspn(p, "0123456789 ");
    if (*p == '"') ++p;
    size_t n = strcspn(p, "\"");
    char prefix[40];
    snprintf(prefix, sizeof prefix, "%%line %ld ", number);
    marker = prefix;
    marker.append(p, n);
    line = marker.c_str();
  }
  if (settings.tasm_mode) line = rewrite_tasm_directive(line);
  return line;
}

// ---------------------------------------------------------------------------
// Include files

void include_dirs_add(const char* dir) {
  auto* d = static_cast<include_dir*>(mem_alloc(sizeof(include_dir)));
  d->path = mem_strdup(dir);
  d->next = include_dirs;
  include_dirs = d;
}

void include_dirs_free() {
  while (include_dirs) {
    include_dir* next = include_dirs->next;
    mem_free(include_dirs->path);
    mem_free(include_dirs);
    include_dirs = next;
  }
}

static pp_dependency_sink dependency_sink = nullptr;

void pp_set_dependency_sink(pp_dependency_sink sink) { dependency_sink = sink; }

static void note_dependency(const char* name) {
  dependency_column += static_cast<int>(strlen(name)) + 1;
  if (dependency_column > 62) {
    dependency_text += " \\\n  ";
    dependency_column = 2;
  }
  dependency_text += ' ';
  dependency_text += name;
}

source_text* open_include(const char* name) {
  int error = 0;
  source_text* text = open_source(name, &error);
  // The reason worth telling: a file found but unreadable rather than the
  // absence from every other directory.
  int reason = error;
  std::string candidate;
  const char* opened = name;
  for (include_dir* d = include_dirs; !text && d; d = d->next) {
    candidate = d->path;
    if (!candidate.empty() && candidate.back() != '/' && candidate.back() != '\\') candidate += '/';
    candidate += name;
    text = open_source(candidate.c_str(), &error);
    if (!text && error != 0 && (reason == 0 || reason == ENOENT)) reason = error;
    opened = candidate.c_str();
  }
  if (!text) {
    diag_attach_reason(name, reason);
    pp_report(SEV_FATAL, "unable to open include file `%s'", name);
  }
  if (dependency_sink)
    dependency_sink(opened);
  else if (pp_pass == 0)
    note_dependency(opened);
  return text;
}

static include_frame* frame_new(source_text* text) {
  auto* f = static_cast<include_frame*>(mem_alloc(sizeof(include_frame)));
  f->next = include_stack;
  f->text = text;
  f->input_pos = 0;
  f->no_eof_mark_below = 0;
  f->conds = nullptr;
  f->pending = nullptr;
  f->saved_name = nullptr;
  f->saved_line = 0;
  f->line_step = 1;
  f->active = nullptr;
  f->depth = include_stack ? include_stack->depth + 1 : 0;
  return f;
}

void main_file_open(const char* name) {
  dependency_text.clear();
  dependency_column = 0;
  int error = 0;
  source_text* text = open_source(name, &error);
  if (!text) {
    report_fn report = pp_reporter ? pp_reporter : corelib_report();
    diag_attach_reason(name, error);
    report(SEV_FATAL | DIAG_NO_POSITION, "unable to open input file `%s'", name);
    return;
  }
  include_stack = frame_new(text);
  mem_free(src_set_name(mem_strdup(name)));
  src_set_line(0);
}

void include_enter(source_text* text, const char* name) {
  include_frame* f = frame_new(text);
  f->saved_name = src_set_name(mem_strdup(name));
  f->saved_line = src_set_line(0);
  include_stack = f;
  listing_up(LIST_LEVEL_INCLUDE);
}

static void conds_free(include_frame* f) {
  while (f->conds) {
    cond_frame* next = f->conds->next;
    mem_free(f->conds);
    f->conds = next;
  }
}

static void pending_free(include_frame* f) {
  while (f->pending) {
    pp_line* l = f->pending;
    f->pending = l->next;
    if (l->ends_macro) block_expansion_abandon(l->ends_macro);
    line_free(l);
  }
}

void include_leave() {
  include_frame* f = include_stack;
  f->text = nullptr;
  if (f->conds) pp_report(SEV_FATAL, "expected `%%endif' before end of file");
  conds_free(f);
  if (f->next) {
    src_set_line(f->saved_line);
    mem_free(src_set_name(f->saved_name));
    f->saved_name = nullptr;
  }
  include_stack = f->next;
  mem_free(f);
  listing_down(LIST_LEVEL_INCLUDE);
}

void include_frames_free() {
  while (include_stack) {
    include_frame* f = include_stack;
    conds_free(f);
    pending_free(f);
    mem_free(f->saved_name);
    include_stack = f->next;
    mem_free(f);
  }
}

void pending_push(pp_line* l) {
  l->next = include_stack->pending;
  include_stack->pending = l;
}

// ---------------------------------------------------------------------------
// Line origins

static std::unordered_set<std::string> origin_names;
static const std::string* last_origin_name = nullptr;
static line_origin queued_origin{};
static bool origin_is_source = true;

const char* origin_name(const char* name) {
  if (!name) return nullptr;
  // Consecutive lines nearly always come from the same file.
  if (last_origin_name && *last_origin_name == name) return last_origin_name->c_str();
  last_origin_name = &*origin_names.emplace(name).first;
  return last_origin_name->c_str();
}

void origin_names_free() {
  last_origin_name = nullptr;
  origin_names.clear();
  origin_is_source = true;
}

line_origin current_line_origin() {
  if (!origin_is_source) return queued_origin;
  // The standard macros are read before line 1 of the source.
  if (src_get_line() <= 0) return line_origin{nullptr, 0};
  return line_origin{origin_name(src_get_name()), src_get_line()};
}

void set_queued_line_origin(const line_origin& origin) {
  queued_origin = origin;
  origin_is_source = false;
}

void set_source_line_origin() { origin_is_source = true; }

// ---------------------------------------------------------------------------
// Queued lines

static pp_line* free_lines = nullptr;

pp_line* line_new(pp_line* next, block_macro* ends, pp_token* tokens) {
  pp_line* l = free_lines;
  if (l)
    free_lines = l->next;
  else
    l = static_cast<pp_line*>(mem_alloc(sizeof(pp_line)));
  l->next = next;
  l->ends_macro = ends;
  l->tokens = tokens;
  l->origin = line_origin{};
  return l;
}

void line_free(pp_line* l) {
  token_list_free(l->tokens);
  l->tokens = nullptr;
  l->next = free_lines;
  free_lines = l;
}

void lines_release() {
  line_buffer_release();
  source_texts_release();
  while (free_lines) {
    pp_line* next = free_lines->next;
    mem_free(free_lines);
    free_lines = next;
  }
}
