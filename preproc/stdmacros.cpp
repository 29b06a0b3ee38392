// The standard macro set, the feed of the standard and output-format lines,
// and the lines generated from -D, -U and -P.
#include "preproc/stdmacros.h"

#include <cstring>

#include "core/corelib.h"
#include "core/settings.h"
#include "preproc/internals.h"
#include "preproc/preproc.h"

// Supplies the text the preprocessor sees before the first source line: the built-in table, then
// any output-format lines, then directives queued from the command line. std_macros_start rewinds
// the feed, and read_source_line drains std_macros_next until it returns null. The first two
// groups go out as raw text, while the queued directives are kept as token lists and copied onto
// the pending list of the current include frame. That frame must therefore exist before the feed
// reaches its end.
const char* const standard_macros[] = {
    "%idefine IDEAL",
    "%idefine JUMPS",
    "%idefine P386",
    "%idefine P486",
    "%idefine P586",
    "%idefine END",
    "%define __FILE__",
    "%define __LINE__",
    "%define __SECT__",
    "%imacro section 1+.nolist",
    "%define __SECT__ [section %1]",
    "__SECT__",
    "%endmacro",
    "%imacro segment 1+.nolist",
    "%define __SECT__ [segment %1]",
    "__SECT__",
    "%endmacro",
    "%imacro absolute 1+.nolist",
    "%define __SECT__ [absolute %1]",
    "__SECT__",
    "%endmacro",
    "%imacro struc 1.nolist",
    "%push struc",
    "%define %$strucname %1",
    "[absolute 0]",
    "%$strucname:",
    "%endmacro",
    "%imacro endstruc 0.nolist",
    "%{$strucname}_size:",
    "%pop",
    "__SECT__",
    "%endmacro",
    "%imacro istruc 1.nolist",
    "%push istruc",
    "%define %$strucname %1",
    "%$strucstart:",
    "%endmacro",
    "%imacro at 1-2+.nolist",
    "times %1-($-%$strucstart) db 0",
    "%2",
    "%endmacro",
    "%imacro iend 0.nolist",
    "times %{$strucname}_size-($-%$strucstart) db 0",
    "%pop",
    "%endmacro",
    "%imacro align 1-2+.nolist nop",
    "times ($$-$) & ((%1)-1) %2",
    "%endmacro",
    "%imacro alignb 1-2+.nolist resb 1",
    "times ($$-$) & ((%1)-1) %2",
    "%endmacro",
    "%imacro extern 1-*.nolist",
    "%rep %0",
    "[extern %1]",
    "%rotate 1",
    "%endrep",
    "%endmacro",
    "%imacro bits 1+.nolist",
    "[bits %1]",
    "%endmacro",
    "%imacro use16 0.nolist",
    "[bits 16]",
    "%endmacro",
    "%imacro use32 0.nolist",
    "[bits 32]",
    "%endmacro",
    "%imacro global 1-*.nolist",
    "%rep %0",
    "[global %1]",
    "%rotate 1",
    "%endrep",
    "%endmacro",
    "%imacro common 1-*.nolist",
    "%rep %0",
    "[common %1]",
    "%rotate 1",
    "%endrep",
    "%endmacro",
    "%imacro cpu 1+.nolist",
    "[cpu %1]",
    "%endmacro",
    "%define __VEKT_MAJOR__ 0",
    "%define __VEKT_MINOR__ 98",
    "%define __VEKT_SUBMINOR__ 36",
    "%define __VEKT_PATCHLEVEL__ 0",
    "%define __VEKT_VERSION_ID__ 000622400h",
    "%define __VEKT_VER__ \"0.98.36\"",
    nullptr};

static const char* const* std_macro_cursor = nullptr;
static const char* const* format_macros = nullptr;
static bool format_pending = false;
// Newest first; replayed oldest first.
static pp_line* predefined_lines = nullptr;

// Only the pointer is kept, so the array must outlive its use. An empty list becomes null because
// std_macros_next fetches a line before it tests for the end, and would step past the terminator.
void pp_set_format_macros(const char* const* lines) {
  format_macros = (lines && lines[0]) ? lines : nullptr;
}

void pp_add_include_dir(const char* directory) { include_dirs_add(directory); }

// The tokens are linked back to front, giving directive, blank, operand.
static void predefine(const char* directive, pp_token* operand) {
  pp_token* blank = token_new(operand, PT_BLANK, nullptr, 0);
  pp_token* word = token_new(blank, PT_PERCENT_NAME, directive, 0);
  predefined_lines = line_new(predefined_lines, nullptr, word);
}

void pp_queue_define(const char* text) {
  char* copy = mem_strdup(text);
  // Only the first equals sign is replaced: `A=b=c` becomes `A b=c`, and a bare `A` stays as it
  // is.
  if (char* equals = strchr(copy, '=')) *equals = ' ';
  predefine("%define", tokenise_line(copy));
  mem_free(copy);
}

void pp_queue_undefine(const char* text) { predefine("%undef", tokenise_line(text)); }

void pp_queue_include(const char* file_name) {
  // The name goes in as one token without being tokenised, so blanks in it do not split it.
  predefine("%include", token_new(nullptr, PT_RAW_STRING, file_name, strlen(file_name)));
}

void predefined_lines_free() {
  while (predefined_lines) {
    // line_free reuses the next field for its free list, so the successor is read first.
    pp_line* next = predefined_lines->next;
    line_free(predefined_lines);
    predefined_lines = next;
  }
  include_dirs_free();
}

void std_macros_start() {
  // Outside TASM mode the leading entries are skipped by count, so the constant must match the
  // head of the table.
  std_macro_cursor = standard_macros + (settings.tasm_mode ? 0 : STD_MACROS_TASM_LINES);
  format_pending = format_macros != nullptr;
}

const char* std_macros_next() {
  if (!std_macro_cursor) return nullptr;
  const char* line = *std_macro_cursor++;
  // Looking ahead switches lists while the last line is being returned, so no null appears between
  // them.
  if (!*std_macro_cursor) {
    if (format_pending) {
      std_macro_cursor = format_macros;
      format_pending = false;
    } else {
      std_macro_cursor = nullptr;
      // Pushing at the front reverses the newest-first list: B, A is queued as A, B. Copies leave
      // the originals for another pass.
      for (pp_line* l = predefined_lines; l; l = l->next)
        pending_push(line_new(nullptr, nullptr, token_list_copy(l->tokens)));
    }
  }
  return line;
}
