// Recognising and dispatching directives; the conditional state machine,
// %include, %line, %error, %clear, and the TASM-style %arg, %local and
// %stacksize.
#include <cstring>
#include <memory>
#include <string>

#include "core/corelib.h"
#include "core/settings.h"
#include "preproc/internals.h"

// Recognises a directive line and carries it out. run_directive looks the word up in this table,
// decides from the conditional state and any open macro definition whether the directive may act
// now, then calls its handler and frees the line. Conditional states hang off the current include
// frame, so nesting is tracked per frame. %arg and %local work by composing %define and %assign
// lines and sending them through run_directive again.
const char* const directive_names[D_COUNT] = {
    "%arg",       "%assign",   "%clear",     "%define",     "%elif",     "%elifctx",
    "%elifdef",   "%elifid",   "%elifidn",   "%elifidni",   "%elifmacro", "%elifnctx",
    "%elifndef",  "%elifnid",  "%elifnidn",  "%elifnidni",  "%elifnmacro", "%elifnnum",
    "%elifnstr",  "%elifnum",  "%elifstr",   "%else",       "%endif",    "%endm",
    "%endmacro",  "%endrep",   "%error",     "%exitrep",    "%iassign",  "%idefine",
    "%if",        "%ifctx",    "%ifdef",     "%ifid",       "%ifidn",    "%ifidni",
    "%ifmacro",   "%ifnctx",   "%ifndef",    "%ifnid",      "%ifnidn",   "%ifnidni",
    "%ifnmacro",  "%ifnnum",   "%ifnstr",    "%ifnum",      "%ifstr",    "%imacro",
    "%include",   "%ixdefine", "%line",      "%local",      "%macro",    "%pop",
    "%push",      "%rep",      "%repl",      "%rotate",     "%stacksize", "%strlen",
    "%substr",    "%undef",    "%xdefine"};

// The range checks here and in is_elif need the D_ values to follow the order of directive_names,
// with each family in one unbroken run. A conditional placed outside its run would be ignored in
// skipped text and upset the nesting.
static bool is_if(int d) { return d >= D_IF && d <= D_IFSTR; }
static bool is_elif(int d) { return d >= D_ELIF && d <= D_ELIFSTR; }
static bool is_conditional(int d) { return is_if(d) || is_elif(d) || d == D_ELSE || d == D_ENDIF; }

static int directive_lookup(const char* word) {
  char lower[16];
  size_t n = strlen(word);
  // Rejects words of 16 characters or more, which would not fit with their terminator; the longest
  // name in the table, %elifnmacro, has 11.
  if (n >= sizeof lower) return -1;
  // Runs to n inclusive so that the terminating zero is copied as well.
  for (size_t i = 0; i <= n; ++i) {
    char c = word[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name_search(lower, directive_names, D_COUNT);
}

// ---------------------------------------------------------------------------
// Conditionals

static void cond_push(int state) {
  auto* c = static_cast<cond_frame*>(mem_alloc(sizeof(cond_frame)));
  c->state = state;
  c->next = include_stack->conds;
  include_stack->conds = c;
}

// A failed test gives CS_DEAD rather than CS_THEN_OFF, so a following %elif or %else does not
// switch output on after the error.
static int state_of(int r) { return r < 0 ? CS_DEAD : r ? CS_THEN_ON : CS_THEN_OFF; }

// Inside skipped text the condition is not evaluated, so it cannot raise errors there. A frame is
// pushed all the same, because the matching %endif will pop one.
static void do_if(pp_token* word, int d) {
  if (include_stack->conds && !frame_emits(include_stack))
    cond_push(CS_DEAD);
  else
    cond_push(state_of(test_condition(word->next, d)));
}

static void do_elif(pp_token* word, int d) {
  cond_frame* c = include_stack->conds;
  if (!c) {
    pp_report(SEV_FATAL, "`%s': no matching `%%if'", directive_names[d]);
    return;
  }
  // Tests the condition only while no branch has been taken. For `%if 0`, `%elif 1`, `%elif 1` the
  // state goes CS_THEN_OFF, CS_THEN_ON, CS_DEAD, so the second %elif is never evaluated.
  if (c->state == CS_THEN_OFF || c->state == CS_ELSE_OFF) {
    // Stored back in word->next so that the substituted tokens are freed with the line.
    word->next = substitute_macro_args(word->next);
    c->state = state_of(test_condition(word->next, d));
  } else {
    c->state = CS_DEAD;
  }
}

static void do_else(pp_token* word) {
  if (word->next) pp_report(SEV_WARNING, "trailing garbage after `%%else' ignored");
  cond_frame* c = include_stack->conds;
  if (!c) {
    pp_report(SEV_FATAL, "`%%else': no matching `%%if'");
    return;
  }
  // On only if no earlier branch was taken. CS_DEAD becomes CS_ELSE_OFF, which keeps an %else
  // nested in skipped text silent.
  c->state = (c->state == CS_THEN_OFF || c->state == CS_ELSE_OFF) ? CS_ELSE_ON : CS_ELSE_OFF;
}

static void do_endif(pp_token* word) {
  if (word->next) pp_report(SEV_WARNING, "trailing garbage after `%%endif' ignored");
  cond_frame* c = include_stack->conds;
  if (!c) {
    pp_report(SEV_FATAL, "`%%endif': no matching `%%if'");
    return;
  }
  include_stack->conds = c->next;
  mem_free(c);
}

// ---------------------------------------------------------------------------
// %include, %line, %error, %clear

// Single-line macros expanded inside a text (a file name, an error message).
static char* expand_in_text(const char* text) {
  // Works on a token list of its own, freed here; the joined text belongs to the caller, who
  // releases it with mem_free.
  pp_token* list = tokenise_line(text);
  list = expand_line_macros(list);
  char* out = join_tokens(list, 0);
  token_list_free(list);
  return out;
}

// The text of a string token without its quotes.
static std::string unquoted(const pp_token* t) {
  // A string may lack its closing quote. `"abc"` has length 5 and loses 2 characters, an unclosed
  // `"abc` has length 4 and loses 1, and both give abc. The length test stops a lone quote from
  // counting as its own end.
  bool closed = t->len >= 2 && t->text[t->len - 1] == t->text[0];
  return std::string(t->text + 1, t->len - (closed ? 2 : 1));
}

static void do_include(pp_token* word) {
  pp_token* t = skip_one_blank(word->next);
  if (!token_is(t, PT_QUOTED) && !token_is(t, PT_RAW_STRING)) {
    pp_report(SEV_ERROR, "`%%include' expects a file name");
    return;
  }
  if (t->next) pp_report(SEV_WARNING, "trailing garbage after `%%include' ignored");
  // A raw string is taken whole, while a quoted one loses its quotes; either way macros in the
  // name are expanded next.
  std::string name = t->kind == PT_RAW_STRING ? std::string(t->text, t->len) : unquoted(t);
  // Held so that a fatal error unwinding (an in-process run) frees it too.
  std::unique_ptr<char, void (*)(void*)> expanded(expand_in_text(name.c_str()), mem_free);
  // Checked before the file is opened, so a file that includes itself ends in an error instead of
  // endless nesting.
  if (include_stack->depth >= INCLUDE_DEPTH_MAX) {
    pp_report(SEV_FATAL, "`%s': include files nested more than %d levels deep", expanded.get(),
              INCLUDE_DEPTH_MAX);
    return;
  }
  source_text* text = open_include(expanded.get());
  if (text) include_enter(text, expanded.get());
}

static void do_line(pp_token* word) {
  pp_token* t = skip_one_blank(word->next);
  if (!token_is(t, PT_NUMERAL)) {
    pp_report(SEV_ERROR, "`%%line' expects line number");
    return;
  }
  int error = 0;
  int32_t number = read_number(t->text, &error);
  int32_t step = 1;
  t = t->next;
  if (token_is_punct(t, "+")) {
    t = t->next;
    if (!token_is(t, PT_NUMERAL)) {
      pp_report(SEV_ERROR, "`%%line' expects line increment");
      return;
    }
    step = read_number(t->text, &error);
    t = t->next;
  }
  t = skip_one_blank(t);
  // Nothing is changed until the operands have the right form, so a rejected %line leaves position
  // and step alone.
  src_set_line(number);
  include_stack->line_step = step;
  // Without a name the current one stays. The pointer src_set_name hands back is released here.
  if (t) mem_free(src_set_name(join_tokens(t, 0)));
}

static void do_error(pp_token* word) {
  word->next = expand_line_macros(word->next);
  pp_token* t = skip_one_blank(word->next);
  // The quotes decide the severity: a quoted message is an error, bare text only a warning. The
  // message is passed through "%s" so that percent signs in it are not read as format codes.
  if (token_is(t, PT_QUOTED)) {
    char* text = expand_in_text(unquoted(t).c_str());
    pp_report(SEV_ERROR, "%s", text);
    mem_free(text);
  } else {
    char* text = join_tokens(t, 0);
    pp_report(SEV_WARNING, "%s", text);
    mem_free(text);
  }
}

static void do_clear(pp_token* word) {
  if (word->next) pp_report(SEV_WARNING, "trailing garbage after `%%clear' ignored");
  block_macros_clear();
  // Clears the global table only; macros local to a context sit in its own list and survive.
  line_macros_clear(line_macro_table);
}

// ---------------------------------------------------------------------------
// TASM-compatible stack frames

static int tasm_stack_unit = 4;
// The initial values are those of `%stacksize flat`. do_stacksize sets all four together, as the
// offsets only make sense with their unit and register.
static const char* tasm_frame_register = "ebp";
static int tasm_arg_base = 8;
static int tasm_local_base = 4;

static void do_stacksize(pp_token* word) {
  pp_token* t = skip_one_blank(word->next);
  if (!token_is(t, PT_NAME)) {
    pp_report(SEV_ERROR, "`%%stacksize' missing size parameter");
    return;
  }
  if (str_icmp(t->text, "flat") == 0) {
    tasm_stack_unit = 4, tasm_frame_register = "ebp", tasm_arg_base = 8, tasm_local_base = 4;
  } else if (str_icmp(t->text, "large") == 0) {
    tasm_stack_unit = 2, tasm_frame_register = "bp", tasm_arg_base = 4, tasm_local_base = 2;
  } else if (str_icmp(t->text, "small") == 0) {
    tasm_stack_unit = 2, tasm_frame_register = "bp", tasm_arg_base = 6, tasm_local_base = 2;
  } else {
    pp_report(SEV_ERROR, "`%%stacksize' invalid size type");
  }
}

static void run_text_directive(const std::string& text) {
  pp_token* line = tokenise_line(text.c_str());
  // run_directive frees the line only when it returns 1, so a refused line is released here.
  if (!run_directive(line)) token_list_free(line);
}

// %arg and %local: name:type items separated by commas.
static void do_frame_items(pp_token* word, bool locals) {
  const char* d = locals ? "local" : "arg";
  int offset = locals ? tasm_local_base : tasm_arg_base;
  pp_token* t = word;
  do {
    t = skip_one_blank(t->next);
    if (!token_is(t, PT_NAME)) {
      pp_report(SEV_ERROR, "`%%%s' missing argument parameter", d);
      return;
    }
    std::string name = t->text;
    t = t->next;
    if (!token_is(t, PT_PUNCT) || t->text[0] != ':') {
      pp_report(SEV_ERROR, "Syntax error processing `%%%s' directive", d);
      return;
    }
    t = t->next;
    if (!token_is(t, PT_NAME)) {
      pp_report(SEV_ERROR, "`%%%s' missing size type parameter", d);
      return;
    }
    // Expanding the type lets a macro stand for a size word; only the first resulting token is
    // compared. word_text points into this list, which therefore has to live until the comparisons
    // are done.
    pp_token* type = expand_line_macros(tokenise_line(t->text));
    const char* word_text = type && type->text ? type->text : "";
    int size = 0;
    if (str_icmp(word_text, "byte") == 0)
      size = 1;
    else if (str_icmp(word_text, "word") == 0)
      size = 2;
    else if (str_icmp(word_text, "dword") == 0)
      size = 4;
    else if (str_icmp(word_text, "qword") == 0)
      size = 8;
    else if (str_icmp(word_text, "tword") == 0)
      size = 10;
    token_list_free(type);
    if (!size) {
      pp_report(SEV_ERROR, "Invalid size type for `%%%s' missing directive", d);
      return;
    }
    // A small item still takes a whole stack unit. In flat mode `%arg a:byte, b:dword` puts a at
    // (ebp+8) and, with the byte widened to 4, b at (ebp+12).
    if (size < tasm_stack_unit) size = tasm_stack_unit;
    std::string offset_text = std::to_string(offset);
    run_text_directive("%define " + name + " (" + tasm_frame_register + (locals ? "-" : "+") +
                       offset_text + ")");
    offset += size;
    // Adds the widened size, so a dword and a byte in flat mode raise %$localsize by 4 + 4 = 8.
    if (locals)
      run_text_directive("%assign %$localsize %$localsize+" + std::to_string(size));
    t = skip_one_blank(t->next);
  } while (token_is(t, PT_PUNCT) && t->text[0] == ',');
}

// ---------------------------------------------------------------------------
// Dispatch

int run_directive(pp_token* line) {
  pp_token* word = skip_one_blank(line);
  if (!token_is(word, PT_PERCENT_NAME) || !word->text[1] || word->text[1] == '$' ||
      word->text[1] == '%' || word->text[1] == '!')
    return 0;
  int d = directive_lookup(word->text);
  // Outside TASM mode these three are treated like any unknown word and reported below.
  if ((d == D_ARG || d == D_LOCAL || d == D_STACKSIZE) && !settings.tasm_mode) d = -1;
  include_frame* f = include_stack;
  bool dropped = !frame_emits(f) || (f->active && !f->active->busy);
  // Conditionals get through even in dropped text, as the nesting must be followed to find the
  // right %endif. Leaving here also keeps unknown directives in dropped text from being reported.
  if (dropped && !(d >= 0 && is_conditional(d))) return 0;
  if (open_definition) {
    // While a definition is open, other directives are left to the caller instead of being run.
    // Macro starts and ends pass, and in an unnamed definition %rep and %endrep do too.
    bool passes = d == D_MACRO || d == D_IMACRO || d == D_ENDMACRO || d == D_ENDM ||
                  (!open_definition->name && (d == D_REP || d == D_ENDREP));
    if (!passes) return 0;
  }
  if (d < 0) {
    pp_report(SEV_ERROR, "unknown preprocessor directive `%s'", word->text);
    return 0;
  }
  if (is_if(d)) {
    do_if(word, d);
  } else if (is_elif(d)) {
    do_elif(word, d);
  } else {
    switch (d) {
      case D_ELSE: do_else(word); break;
      case D_ENDIF: do_endif(word); break;
      case D_DEFINE: case D_IDEFINE: case D_XDEFINE: case D_IXDEFINE: do_define(word, d); break;
      case D_ASSIGN: case D_IASSIGN: do_assign(word, d); break;
      case D_UNDEF: do_undef(word); break;
      case D_STRLEN: do_strlen(word); break;
      case D_SUBSTR: do_substr(word); break;
      case D_PUSH: do_push(word); break;
      case D_POP: do_pop(word); break;
      case D_REPL: do_repl(word); break;
      case D_MACRO: do_macro(word, 0); break;
      case D_IMACRO: do_macro(word, 1); break;
      case D_ENDMACRO: case D_ENDM: do_endmacro(word); break;
      case D_ROTATE: do_rotate(word); break;
      case D_REP: do_rep(word); break;
      case D_ENDREP: do_endrep(word); break;
      case D_EXITREP: do_exitrep(word); break;
      case D_INCLUDE: do_include(word); break;
      case D_LINE: do_line(word); break;
      case D_ERROR: do_error(word); break;
      case D_CLEAR: do_clear(word); break;
      case D_STACKSIZE: do_stacksize(word); break;
      case D_ARG: do_frame_items(word, false); break;
      case D_LOCAL: do_frame_items(word, true); break;
      default:
        pp_report(SEV_FATAL, "preprocessor directive `%s' not yet implemented", word->text);
        break;
    }
  }
  // Frees from the head of the line, so a handler must copy any text it keeps, as do_push does
  // with the context name.
  token_list_free(line);
  return 1;
}
