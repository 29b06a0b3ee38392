// Shared state and operations of the preprocessor's modules: tokens, source
// files, single-line macros, contexts, multi-line macros, directives and the
// standard macro feed.  Only the preprocessor includes this header.
#pragma once

#include "core/input_files.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "frontend/expr.h"
#include "frontend/token.h"
#include "preproc/preproc.h"

struct listing_interface;

// ---------------------------------------------------------------------------
// Tokens

inline constexpr int PT_BLANK = 1;
inline constexpr int PT_REMARK = 2;
inline constexpr int PT_NAME = 3;
inline constexpr int PT_PERCENT_NAME = 4;
inline constexpr int PT_QUOTED = 5;
inline constexpr int PT_NUMERAL = 6;
inline constexpr int PT_EXPANSION_END = 7;
inline constexpr int PT_PUNCT = 8;
inline constexpr int PT_MACRO_ARG = 9;  // + parameter index
inline constexpr int PT_RAW_STRING = 10;

struct line_macro;

// Short texts live inside the token so that tokenising an ordinary line
// allocates nothing; longer ones are heap copies.
inline constexpr int TOKEN_INLINE_TEXT = 28;

struct pp_token {
  pp_token* next;
  char* text;  // null, inline_text or a heap copy
  line_macro* macro;
  int kind;
  int len;  // strlen(text) when text is set
  int cap;  // size of a heap text, 0 otherwise (appending grows it by doubling)
  char inline_text[TOKEN_INLINE_TEXT];
};

// length 0 copies the whole of text; a null text or a blank has no text.
pp_token* token_new(pp_token* next, int kind, const char* text, size_t length);
pp_token* token_copy(pp_token* next, const pp_token* from);
pp_token* token_free(pp_token* t);  // returns t->next
void token_list_free(pp_token* list);
void token_set_text(pp_token* t, const char* text, size_t length);
void token_append_text(pp_token* t, const char* text, size_t length);
// Moves kind, text and macro link from src into dst (src keeps no text).
void token_move(pp_token* dst, pp_token* src);
pp_token* token_list_copy(const pp_token* list);
void token_blocks_release();

inline bool token_is(const pp_token* t, int kind) { return t && t->kind == kind; }
inline bool token_is_punct(const pp_token* t, const char* text) {
  return t && t->kind == PT_PUNCT && t->text &&
         std::string_view(t->text, t->len) == text;
}
inline pp_token* skip_one_blank(pp_token* t) {
  return (t && t->kind == PT_BLANK) ? t->next : t;
}

pp_token* tokenise_line(const char* text);
// The next two return the line source's own buffer, valid until the next
// line is made.
// Null: the token path is needed.  Readable: the bytes from text on that
// may be read, the line's and any after it (at least length).
char* join_plain_line(const char* text, size_t length, size_t readable = 0);
char* join_plain_line(const char* text);
char* join_line(pp_token* list, int mangle_locals);
char* join_tokens(pp_token* list, int mangle_locals);  // a copy the caller frees
void line_texts_release();
int pp_scan_token(void* cursor, token* tok);

// ---------------------------------------------------------------------------
// Name tables: case-insensitive key, each entry the newest-first chain of
// every definition whose name folds to the key.  Each definition's own case
// rule is applied while walking the chain, so "the newest matching
// definition wins" holds exactly as with one list per name.

uint64_t name_fold_hash(const char* text, size_t length);
bool name_fold_equal(const char* a, const char* b, size_t length);

// A first filter in front of each table: a bit for each folded first
// character (six low bits) and length (63 and over share one) of a name
// ever entered.  Most words of a line are turned away by it without hashing
// or touching a slot.  A name's place in it is the same for every table, so
// that a word looked up in two is placed once.
struct name_filter_place {
  size_t row;
  uint64_t bit;
};

inline name_filter_place name_filter_key(std::string_view name) {
  unsigned char c = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return {static_cast<size_t>(c & 63), uint64_t{1} << (name.size() < 63 ? name.size() : 63)};
}

template <class T>
class name_chains {
 public:
  name_chains() = default;
  name_chains(const name_chains&) = delete;
  name_chains& operator=(const name_chains&) = delete;
  // Owners empty their tables with clear(); the global ones stay intact
  // until the process ends, also when a fatal error ends it early.
  ~name_chains() = default;

  T* find(std::string_view name) const { return find(name, name_filter_key(name)); }

  // With the name's filter place already known.
  T* find(std::string_view name, name_filter_place key) const {
    if (!(filter_[key.row] & key.bit)) return nullptr;
    return find(name, name_fold_hash(name.data(), name.size()));
  }

  // With the name's fold hash already known.
  T* find(std::string_view name, uint64_t h) const {
    if (!may_hold(name)) return nullptr;
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const slot& s = slots_[i];
      if (!s.key) return nullptr;
      if (s.hash == h && s.length == name.size() && name_fold_equal(s.key, name.data(), name.size()))
        return s.chain;
    }
  }

  // The chain's head, created empty when the name is new.
  T** head(std::string_view name) {
    if ((used_ + 1) * 2 > capacity_) grow();
    uint64_t h = name_fold_hash(name.data(), name.size());
    size_t i = h & mask_;
    for (;; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (!s.key) break;
      if (s.hash == h && s.length == name.size() && name_fold_equal(s.key, name.data(), name.size()))
        return &s.chain;
    }
    slot& s = slots_[i];
    name_filter_place key = name_filter_key(name);
    filter_[key.row] |= key.bit;
    s.key = mem_strndup(name.data(), name.size());
    s.length = name.size();
    s.hash = h;
    s.chain = nullptr;
    ++used_;
    return &s.chain;
  }

  // Calls f on every chain head (to free the definitions), then empties.
  template <class F>
  void clear(F f) {
    for (size_t i = 0; i < capacity_; ++i)
      if (slots_[i].key && slots_[i].chain) f(slots_[i].chain);
    release();
  }

 private:
  struct slot {
    uint64_t hash;
    char* key;
    size_t length;
    T* chain;
  };

  void release() {
    for (size_t i = 0; i < capacity_; ++i) mem_free(slots_[i].key);
    mem_free(slots_);
    slots_ = nullptr;
    capacity_ = mask_ = used_ = 0;
    for (uint64_t& row : filter_) row = 0;
  }

  bool may_hold(std::string_view name) const {
    name_filter_place key = name_filter_key(name);
    return filter_[key.row] & key.bit;
  }

  void grow() {
    size_t capacity = capacity_ ? capacity_ * 2 : 16;
    auto* slots = static_cast<slot*>(mem_alloc(capacity * sizeof(slot)));
    for (size_t i = 0; i < capacity; ++i) slots[i].key = nullptr;
    for (size_t i = 0; i < capacity_; ++i) {
      if (!slots_[i].key) continue;
      size_t j = slots_[i].hash & (capacity - 1);
      while (slots[j].key) j = (j + 1) & (capacity - 1);
      slots[j] = slots_[i];
    }
    mem_free(slots_);
    slots_ = slots;
    capacity_ = capacity;
    mask_ = capacity - 1;
  }

  slot* slots_ = nullptr;
  size_t capacity_ = 0, mask_ = 0, used_ = 0;
  uint64_t filter_[64] = {};
};

template <class T>
T* chain_find(const name_chains<T>& table, std::string_view name) {
  return table.find(name);
}
template <class T>
T** chain_head(name_chains<T>& table, std::string_view name) {
  return table.head(name);
}

bool name_equal_fold(const char* a, const char* b);

// ---------------------------------------------------------------------------
// Queued lines, include files, conditionals

struct block_macro;

// Where a line was written: a file and line, or (null file) no place in any
// file (the standard macros, command-line definitions).  Names are kept
// for the run (origin_name).
struct line_origin {
  const char* file;
  int32_t line;
};
// The run's copy of a file name, one per distinct name.
const char* origin_name(const char* name);
void origin_names_free();
// Where the line being processed was written: the source position for a
// line read from a file, the recorded origin for a queued one.
line_origin current_line_origin();
void set_queued_line_origin(const line_origin& origin);
void set_source_line_origin();

struct pp_line {
  pp_line* next;
  block_macro* ends_macro;
  pp_token* tokens;
  line_origin origin;
};

pp_line* line_new(pp_line* next, block_macro* ends, pp_token* tokens);
void line_free(pp_line* l);  // frees the tokens too
void lines_release();        // the recycled records, at the end of the run

inline constexpr int CS_THEN_ON = 0;
inline constexpr int CS_THEN_OFF = 1;
inline constexpr int CS_ELSE_ON = 2;
inline constexpr int CS_ELSE_OFF = 3;
inline constexpr int CS_DEAD = 4;

struct cond_frame {
  cond_frame* next;
  int state;
};

struct include_frame {
  include_frame* next;
  source_text* text;  // null once the file is done
  size_t input_pos;   // next byte of text not yet taken
  size_t no_eof_mark_below;  // text holds no 0x1A before this offset
  cond_frame* conds;
  pp_line* pending;
  char* saved_name;
  int32_t saved_line;
  int32_t line_step;
  block_macro* active;
  int depth;  // 0 for the main file
};

// Deepest include nesting: a file that includes itself stops here.
inline constexpr int INCLUDE_DEPTH_MAX = 200;

extern include_frame* include_stack;
extern int pp_pass;
extern report_fn pp_reporter;
extern evaluator_fn pp_evaluator;
extern listing_interface* pp_listing;

bool frame_emits(const include_frame* f);
inline bool top_emits() { return !include_stack || frame_emits(include_stack); }

void pp_report(int flags, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The next logical line (valid until the next call) and its length, or
// null at the end of the top file.
const char* read_source_line(size_t* length);
// The next source line joined where it lies, when it is a plain line that
// needs no reading of its own (no continuation, marker, end mark or
// standard macro before it); null, with nothing taken, otherwise, and
// *join_refused set when the line itself needs the token path (so that the
// caller need not try the join again on the same text).
char* read_plain_source_line(bool* join_refused);
void source_lines_start();  // a pass that reads the source begins
const char* convert_line_marker(const char* line);
source_text* open_include(const char* name);
void include_enter(source_text* text, const char* name);
void include_leave();  // pops the top frame
void main_file_open(const char* name);
void include_frames_free();
void include_dirs_add(const char* dir);
void include_dirs_free();
void pending_push(pp_line* l);  // onto the top frame's queue

void listing_line(int kind, const char* text);
void listing_up(int kind);
void listing_down(int kind);

// Evaluates the expression in list for a directive; null after an error
// (reported).  Warns about tokens left over when check_trailing.
expr_term* evaluate_tokens(pp_token* list, int critical, bool check_trailing);

// ---------------------------------------------------------------------------
// Single-line macros and contexts

struct line_macro {
  line_macro* next;
  char* name;
  int case_sensitive;
  int param_count;
  int busy;
  pp_token* body;  // reversed
};

struct pp_context {
  pp_context* next;
  name_chains<line_macro> local_macros;
  char* name;
  unsigned long serial;
};

extern pp_context* context_stack;
extern int context_depth;
extern unsigned long expansion_serial;
extern name_chains<line_macro> line_macro_table;

// The name a context-local macro is filed and compared under: from its last
// leading '$' on, so that %$x defined in a context and %$$x addressing that
// context from the one above it name the same macro.  Other names are their
// own key.
inline const char* macro_key(const char* name) {
  if (name[0] != '%' || name[1] != '$') return name;
  ++name;
  while (name[1] == '$') ++name;
  return name;
}

pp_context* find_context(const char* name, bool search);
bool line_macro_lookup(pp_context* ctx, const char* name, int count, line_macro** out,
                       bool match_case);
pp_token* expand_line_macros(pp_token* list);
pp_token* expand_name_run(pp_token* list);
void line_macros_clear(name_chains<line_macro>& table);
void contexts_clear();

void do_define(pp_token* word, int directive);
void do_assign(pp_token* word, int directive);
void do_strlen(pp_token* word);
void do_substr(pp_token* word);
void do_undef(pp_token* word);
void do_push(pp_token* word);
void do_pop(pp_token* word);
void do_repl(pp_token* word);

int test_condition(pp_token* after_word, int directive);

// ---------------------------------------------------------------------------
// Multi-line macros and %rep

struct block_macro {
  block_macro* next;
  char* name;  // null for a %rep block
  int case_sensitive;
  int min_params, max_params;
  int greedy;
  int nolist;
  int64_t busy;
  pp_token* default_tokens;
  pp_token** defaults;
  int default_count;
  pp_line* body;  // reversed
  block_macro* next_active;
  block_macro* outer_rep;
  pp_token** call_args;
  pp_token* call_line;
  int arg_count;
  int rotation;
  int* arg_lengths;
  unsigned long serial;
  int body_line_no;
  line_origin call_site;  // of the expansion in progress
  int detached;  // removed from the table by %clear while being expanded
  int64_t body_tokens;  // collected so far (at least one per line)
};

inline constexpr int PARAMS_UNLIMITED = 2147483647;

extern name_chains<block_macro> block_macro_table;
extern block_macro* open_definition;

// The limits in force (preproc.h).  Lines one pass may take from macro
// calls and repetitions: an expansion that would run for minutes (a huge
// count, macros that call each other twice over, files that include
// themselves inside %rep) ends with a fatal error instead.  Tokens one
// macro or %rep body may collect: nested blocks are unrolled into the body
// of the block around them, so nesting alone could otherwise fill the
// memory before any line is emitted.  One line's single-line expansion: a
// runaway definition (doubling chains, pasting that re-creates its own
// name) ends with an error instead of exhausting memory or looping.
extern pp_limits pp_limit;
extern int64_t expanded_lines;
extern int64_t expansion_spent;  // this pass's single-line expansion work

void do_macro(pp_token* word, int is_imacro);
void do_endmacro(pp_token* word);
void do_rotate(pp_token* word);
void do_rep(pp_token* word);
void do_endrep(pp_token* word);
void do_exitrep(pp_token* word);
void definition_store(pp_token* line);
int call_block_macro(pp_token* line);
pp_token* substitute_macro_args(pp_token* line);
void end_block_expansion();
block_macro* innermost_named_block();
void block_macros_clear();
void open_definition_discard();
void block_macro_free(block_macro* m);
// The notes that follow a report made while a macro's line is processed:
// one per macro level written in a file, innermost first.
void macro_call_notes();
// The same in parts: the macro calls the current line lies in (false when
// it lies in none), and the notes they give.
struct call_note {
  std::string macro;
  line_origin site;
};
struct call_notes {
  const char* at_file;  // the line's own file
  std::vector<call_note> calls;  // innermost first
};
bool collect_call_notes(call_notes* notes, int32_t* at_line);
void print_call_notes(const call_notes& notes, int32_t at_line);
// An expansion cut short (cleanup before its end marker was reached).
void block_expansion_abandon(block_macro* m);

// ---------------------------------------------------------------------------
// Directives and the standard macro feed

// Indices of the directive table.
enum pp_directive {
  D_ARG, D_ASSIGN, D_CLEAR, D_DEFINE, D_ELIF, D_ELIFCTX, D_ELIFDEF, D_ELIFID,
  D_ELIFIDN, D_ELIFIDNI, D_ELIFMACRO, D_ELIFNCTX, D_ELIFNDEF, D_ELIFNID,
  D_ELIFNIDN, D_ELIFNIDNI, D_ELIFNMACRO, D_ELIFNNUM, D_ELIFNSTR, D_ELIFNUM,
  D_ELIFSTR, D_ELSE, D_ENDIF, D_ENDM, D_ENDMACRO, D_ENDREP, D_ERROR, D_EXITREP,
  D_IASSIGN, D_IDEFINE, D_IF, D_IFCTX, D_IFDEF, D_IFID, D_IFIDN, D_IFIDNI,
  D_IFMACRO, D_IFNCTX, D_IFNDEF, D_IFNID, D_IFNIDN, D_IFNIDNI, D_IFNMACRO,
  D_IFNNUM, D_IFNSTR, D_IFNUM, D_IFSTR, D_IMACRO, D_INCLUDE, D_IXDEFINE,
  D_LINE, D_LOCAL, D_MACRO, D_POP, D_PUSH, D_REP, D_REPL, D_ROTATE,
  D_STACKSIZE, D_STRLEN, D_SUBSTR, D_UNDEF, D_XDEFINE, D_COUNT
};
extern const char* const directive_names[D_COUNT];

int run_directive(pp_token* line);

// ---------------------------------------------------------------------------
// Replay: the final pass takes the lines the pass before it made, when
// nothing in them could depend on the pass (replay.cpp).

// At reset: true when this pass replays; otherwise it records when it may.
bool replay_begin(const char* file_name, int pass);
bool replay_running();
char* replay_next_line();  // null at the end
// Each line the preprocessor hands out (null at the end) while recording.
void replay_record(const char* line);
// A value that may differ between passes reached the output (a label or
// the location in a preprocessor expression): nothing is replayed.
void replay_spoil();
void replay_message();  // the preprocessor reports something
void replay_notes();  // the call notes of the line being replayed
void replay_end(bool keep);  // keep: a complete recording stays

// Standard and format macro lines, then the command-line lines.
void std_macros_start();
const char* std_macros_next();  // null when exhausted
void predefined_lines_free();
