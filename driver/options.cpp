// Command-line parsing: VEKTENV, arguments, word files and line files.
#include "driver/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/input_files.h"
#include "core/output_file.h"
#include "core/settings.h"
#include "driver/dependencies.h"

out_format* selected_format = nullptr;
int use_plain_source = 0;

static preproc_hooks pp_hooks;
static int options_ended = 0;

// Command-line errors: parsing goes on, the usage hint is owed.
static constexpr int CMDLINE_ERROR = SEV_ERROR | DIAG_NO_POSITION | DIAG_USAGE;
static constexpr int CMDLINE_FATAL = SEV_FATAL | DIAG_NO_POSITION | DIAG_USAGE;

void options_set_preproc_hooks(const preproc_hooks& hooks) { pp_hooks = hooks; }

// The files -E opened, in order.  Each is written under a temporary name
// and installed when the run ends, failed or not; a later -E or -s ends its
// writing (the stream is closed rather than left open for the run).
static std::vector<std::unique_ptr<output_file>> error_files;

static FILE* current_error_file() {
  return error_files.empty() ? nullptr : error_files.back()->stream();
}

void options_reset(out_format* default_format) {
  dependencies_reset();
  for (auto& file : error_files) file->abandon(false);
  error_files.clear();
  input_name[0] = output_name[0] = list_name[0] = '\0';
  selected_format = default_format;
  use_plain_source = 0;
  options_ended = 0;
}

static report_fn report() { return diag_report(); }

static void set_name(char* buffer, const char* name) {
  if (strlen(name) >= FILE_NAME_MAX) {
    report()(CMDLINE_ERROR, "file name longer than %d characters",
             static_cast<int>(FILE_NAME_MAX - 1));
    return;
  }
  strcpy(buffer, name);
}

static void print_help(int list_all_formats) {
  puts("usage: vekt [-@ response file] [-o outfile] [-f format] [-l listfile]\n"
       "            [options...] [--] filename\n"
       "    or vekt -r   for version info (obsolete)\n"
       "    or vekt -v   for version info (preferred)\n"
       "\n"
       "    -t          Assemble in Lumivox TASM compatible mode\n"
       "    -g          Generate debug information in selected format.");
  puts("    -e          preprocess only (writes output to stdout by default)\n"
       "    -a          don't preprocess (assemble only)\n"
       "    -M          generate Makefile dependencies on stdout\n"
       "    -MD         write dependencies beside the object (<object>.d) too\n"
       "    -MF file    write the dependencies to file\n"
       "    -MT target  name the target of the rule (-MQ target: quoted for make)\n"
       "    -MP         add an empty rule for each include file\n"
       "\n"
       "    -E<file>    redirect error messages to file\n"
       "    -s          redirect error messages to stdout\n"
       "\n"
       "    -F format   select a debugging format\n"
       "\n"
       "    -I<path>    adds a pathname to the include file path");
  puts("    -O<digit>   optimize branch offsets (-O0 disables, default)\n"
       "    -P<file>    pre-includes a file\n"
       "    -D<macro>[=<value>] pre-defines a macro\n"
       "    -U<macro>   undefines a macro\n"
       "    -X<format>  specifies error reporting format (gnu or vc)\n"
       "    -w+foo      enables warnings about foo; -w-foo disables them\n"
       "where foo can be:");
  for (int i = 1; i <= WARN_CLASS_COUNT; ++i)
    printf("    %-23s %s (default %s)\n", warning_class_names[i],
           warning_class_help[i], settings.warning_off[i] ? "off" : "on");
  puts("\nresponse files should contain command line parameters, one per "
       "line.");
  if (list_all_formats) {
    puts("\nvalid output formats for -f are (`*' denotes default):");
    list_formats(selected_format, stdout);
  } else {
    puts("\nFor a list of valid output formats, use -hf.");
    puts("For a list of debug formats, use -f <form> -y.");
  }
}

// -O: digits set the level, 'v' or '+' the pass report; anything else, or
// nothing usable at all, is rejected.
static void parse_optimization(const char* text) {
  int usable = 0;
  const char* p = text;
  while (*p) {
    if (isdigit(static_cast<unsigned char>(*p))) {
      long n = 0;
      for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        int d = *p - '0';
        n = n > (INT_MAX - d) / 10 ? INT_MAX : n * 10 + d;  // saturates
      }
      if (n < 1)
        settings.optimize_level = -1;
      else if (n == 1)
        settings.optimize_level = 0;
      else if (n <= 3)
        settings.optimize_level = static_cast<int>(5 * n);
      else
        settings.optimize_level = static_cast<int>(n);
      usable = 1;
    } else if (*p == 'v' || *p == '+') {
      settings.optimize_verbose = 1;
      usable = 1;
      ++p;
    } else {
      usable = 0;
      break;
    }
  }
  if (!usable)
    report()(SEV_FATAL | DIAG_NO_POSITION,
             "command line optimization level must be 'v', 0..3 or <nn>");
}

static void parse_warning_switch(const char* arg) {
  int cls = 0;
  if (arg[2] == '+' || arg[2] == '-') cls = warning_class_find(arg + 3);
  if (cls == 0) {
    report()(CMDLINE_ERROR, "invalid option to `-w'");
    return;
  }
  settings.warning_off[cls] = arg[2] == '-';
}

static void select_output_format(const char* keyword) {
  out_format* ofmt = find_format(keyword);
  if (!ofmt) {
    report()(CMDLINE_FATAL,
             "unrecognised output format `%s' - use -hf for a list", keyword);
    return;
  }
  selected_format = ofmt;
  ofmt->current_debug = ofmt->debug_formats[0];
}

static void select_debug_format(const char* keyword) {
  debug_format* dfmt = find_debug_format(selected_format, keyword);
  if (!dfmt) {
    report()(CMDLINE_FATAL,
             "unrecognized debug format `%s' for output format `%s'", keyword,
             selected_format->keyword);
    return;
  }
  selected_format->current_debug = dfmt;
}

static void replace_error_stream(FILE* stream) {
  FILE* current = current_error_file();
  diag_set_stream(stream);
  if (current) error_files.back()->close_stream();
}

static void open_error_stream(const char* name) {
  auto file = std::make_unique<output_file>();
  errno = 0;
  FILE* stream = file->open(name, "w", "message", true);
  if (!stream) {
    diag_attach_reason(name, errno);
    report()(CMDLINE_FATAL, "cannot open file `%s' for error messages", name);
    return;
  }
  replace_error_stream(stream);
  error_files.push_back(std::move(file));
}

void error_file_refuse_input(const char* input) {
  for (auto& file : error_files) {
    if (!output_input_conflict(file->name(), input)) continue;
    // The refusal goes to standard error, and the file stays as it was.
    std::string name = file->name();
    file->abandon(false);
    output_refuse_input(name.c_str(), "message", input);
  }
}

// A response file is an input: no output of the run may be written over it.
static FILE* open_response_file(const char* name) {
  errno = 0;
  FILE* file = fopen(name, "r");
  input_file_note(name, file);
  return file;
}

static void set_error_format(const char* name) {
  if (str_icmp(name, "gnu") == 0)
    diag_set_report(report_diagnostic);
  else if (str_icmp(name, "vc") == 0)
    diag_set_report(report_diagnostic_vc);
  else
    report()(CMDLINE_FATAL, "unrecognized error reporting format `%s'", name);
}

static void set_affix(char* affix, const char* text) {
  strncpy(affix, text, GLOBAL_AFFIX_MAX);
  affix[GLOBAL_AFFIX_MAX] = '\0';
}

static void print_version() { puts("VEKT version 0.98.36 compiled on Jun 10 2003"); }

static int process_long_option(char* arg, char* param) {
  const char* name = arg + 2;
  // The GNU spellings of -h and -v.
  if (str_icmp(name, "help") == 0) {
    print_help(0);
    vekt_exit(0);
  }
  if (str_icmp(name, "version") == 0) {
    print_version();
    vekt_exit(0);
  }
  char* affix = nullptr;
  if (str_icmp(name, "prefix") == 0)
    affix = settings.global_prefix;
  else if (str_icmp(name, "postfix") == 0)
    affix = settings.global_suffix;
  if (!affix) {
    report()(CMDLINE_ERROR, "unrecognised option `--%s'", name);
    return 0;
  }
  if (!param) {
    report()(CMDLINE_ERROR, "option `--%s' requires an argument", name);
    return 0;
  }
  set_affix(affix, param);
  return 1;
}

// Options whose letter takes a parameter.
static int takes_parameter(char letter) {
  return letter != '\0' && strchr("ofFlEXDdUuIiPpO", letter) != nullptr;
}

static void apply_parameter_option(char letter, char* value) {
  switch (letter) {
    case 'o': set_name(output_name, value); break;
    case 'l': set_name(list_name, value); break;
    case 'f': select_output_format(value); break;
    case 'F': select_debug_format(value); break;
    case 'E': open_error_stream(value); break;
    case 'X': set_error_format(value); break;
    case 'O': parse_optimization(value); break;
    case 'D': case 'd':
      if (pp_hooks.define) pp_hooks.define(value);
      break;
    case 'U': case 'u':
      if (pp_hooks.undefine) pp_hooks.undefine(value);
      break;
    case 'I': case 'i':
      if (pp_hooks.include_dir) pp_hooks.include_dir(value);
      break;
    case 'P': case 'p':
      if (pp_hooks.pre_include) pp_hooks.pre_include(value);
      break;
    default: break;
  }
}

int process_argument(char* arg, char* param) {
  if (!arg || !arg[0]) return 0;
  if (arg[0] != '-' || options_ended) {
    if (input_name[0])
      report()(CMDLINE_ERROR, "more than one input file specified");
    else
      set_name(input_name, arg);
    return 0;
  }

  char letter = arg[1];
  if (takes_parameter(letter)) {
    char* value = arg + 2;
    while (isspace(static_cast<unsigned char>(*value))) ++value;
    int consumed = 0;
    if (!*value) {
      if (!param || !param[0]) {
        report()(CMDLINE_ERROR, "option `-%c' requires an argument", letter);
        return 0;
      }
      value = param;
      consumed = 1;
    }
    apply_parameter_option(letter, value);
    return consumed;
  }

  switch (letter) {
    case 's': replace_error_stream(stdout); return 0;
    case 'e': settings.run_mode = RUN_PREPROCESS; return 0;
    case 'M': return process_make_option(arg, param);
    case 'a': use_plain_source = 1; return 0;
    case 'g': settings.debug_info_wanted = 1; return 0;
    case 't': settings.tasm_mode = 1; return 0;
    case 'w': parse_warning_switch(arg); return 0;
    case 'h':
      print_help(arg[2] == 'f');
      vekt_exit(0);
    case 'v': case 'r':
      print_version();
      vekt_exit(0);
    case 'y':
      printf("\nvalid debug formats for '%s' output format are ('*' denotes "
             "default):\n",
             selected_format->keyword);
      list_debug_formats(selected_format, stdout);
      vekt_exit(0);
    case '-':
      if (arg[2] == '\0') {
        options_ended = 1;
        return 0;
      }
      return process_long_option(arg, param);
    case '\0':
      // A lone '-' names standard input as the source.
      if (input_name[0])
        report()(CMDLINE_ERROR, "more than one input file specified");
      else
        set_name(input_name, arg);
      return 0;
    default:
      if (!selected_format->fmt_option(INFO_SWITCH, &arg))
        report()(CMDLINE_ERROR, "unrecognised option `-%c'", letter);
      return 0;
  }
}

// Cuts text at runs of the separator and processes the words, each with the
// following word as its possible parameter.  A first character other than
// '-' is the separator itself.
static void process_words(char* text) {
  char separator = ' ';
  if (text[0] != '\0' && text[0] != '-') separator = *text++;

  char* words[2];
  auto next_word = [&text, separator]() -> char* {
    while (*text == separator) ++text;
    if (!*text) return nullptr;
    char* word = text;
    while (*text && *text != separator) ++text;
    if (*text) *text++ = '\0';
    return word;
  };
  words[0] = next_word();
  while (words[0]) {
    words[1] = next_word();
    if (process_argument(words[0], words[1])) words[1] = next_word();
    words[0] = words[1];
  }
}

// A response file is read whole before any of it is acted on: an option in
// it may open the very same file for writing (-E), and what it writes must
// not become more options to read.
struct file_snapshot {
  char* data;
  size_t size;
  size_t pos;
};

static file_snapshot snapshot_file(FILE* file) {
  file_snapshot snap{nullptr, 0, 0};
  size_t capacity = 0;
  for (;;) {
    if (capacity - snap.size < 4096) {
      capacity = capacity ? capacity * 2 : 8192;
      snap.data = static_cast<char*>(mem_realloc(snap.data, capacity));
    }
    size_t n = fread(snap.data + snap.size, 1, capacity - snap.size, file);
    if (n == 0) break;
    snap.size += n;
  }
  fclose(file);
  return snap;
}

// The next piece of at most limit - 1 bytes, ended by (and including) a
// line feed, as fgets would read it; null at the end.
static char* snapshot_piece(file_snapshot& snap, size_t limit, char* buffer) {
  if (snap.pos >= snap.size) return nullptr;
  size_t n = 0;
  while (snap.pos < snap.size && n + 1 < limit) {
    char c = snap.data[snap.pos++];
    buffer[n++] = c;
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return buffer;
}

// @file: words on each line; an unreadable file is skipped silently.
static void read_word_file(const char* name) {
  FILE* file = open_response_file(name);
  if (!file) return;
  static constexpr int WORD_FILE_BUFFER = 2048;
  char* buffer = static_cast<char*>(malloc(WORD_FILE_BUFFER));
  if (!buffer) {
    puts("out of memory");
    exit(-1);
  }
  file_snapshot snap = snapshot_file(file);
  while (snapshot_piece(snap, WORD_FILE_BUFFER, buffer)) {
    buffer[strcspn(buffer, "\r\n")] = '\0';
    process_words(buffer);
  }
  free(buffer);
  mem_free(snap.data);
}

// One line of a line file, cut at CR, LF or Ctrl-Z; null at end of file.
static char* read_response_line(file_snapshot& snap) {
  if (snap.pos >= snap.size) return nullptr;
  size_t end = snap.pos;
  while (end < snap.size && snap.data[end] != '\n') ++end;
  char* line = mem_strndup(snap.data + snap.pos, end - snap.pos);
  snap.pos = end < snap.size ? end + 1 : end;
  line[strcspn(line, "\r\n\x1a")] = '\0';
  return line;
}

static char* trim(char* text) {
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  size_t n = strlen(text);
  while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  text[n] = '\0';
  return text;
}

// -@file: one argument per line, the following line its possible parameter.
static void read_line_file(const char* name) {
  FILE* file = open_response_file(name);
  if (!file) {
    diag_attach_reason(name, errno);
    report()(CMDLINE_ERROR, "unable to open response file `%s'", name);
    return;
  }
  file_snapshot snap = snapshot_file(file);
  char* line = read_response_line(snap);
  while (line) {
    char* next = read_response_line(snap);
    if (process_argument(trim(line), next ? trim(next) : nullptr)) {
      mem_free(next);
      next = read_response_line(snap);
    }
    mem_free(line);
    line = next;
  }
  mem_free(snap.data);
}

void parse_command_line(int argc, char** argv) {
  const char* env = getenv("VEKTENV");
  if (env) {
    char* copy = mem_strdup(env);
    process_words(copy);
    mem_free(copy);
  }

  for (int i = 1; i < argc;) {
    char* arg = argv[i];
    char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg[0] == '@') {
      read_word_file(arg + 1);
      // The argument after a word file is taken as it stands, even when
      // it names another word file.
      if (!next) break;
      char* after = i + 2 < argc ? argv[i + 2] : nullptr;
      i += 2 + process_argument(next, after);
      continue;
    }
    if (!options_ended && arg[0] == '-' && arg[1] == '@') {
      char* file = arg + 2;
      while (isspace(static_cast<unsigned char>(*file))) ++file;
      if (!*file) {
        if (!next || !next[0]) {
          report()(CMDLINE_ERROR, "option `-%c' requires an argument", '@');
          ++i;
          continue;
        }
        file = next;
        ++i;
      }
      read_line_file(file);
      ++i;
      continue;
    }
    i += 1 + process_argument(arg, next);
  }

  if (!input_name[0]) report()(CMDLINE_ERROR, "no input file specified");
}
