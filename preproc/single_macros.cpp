// Single-line macros: the table, %define and its relatives, %assign,
// %strlen, %substr, %undef, and the expansion of a token list.
#include <cstring>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "frontend/eval.h"
#include "preproc/internals.h"

// Keeps the single-line macros in a table hashed by case-folded name, fills it from the
// directives, and rewrites token lists by substituting macro bodies. Names of the form %$ live in
// a context's own table instead. The directive routines take a macro name, usually expand what
// follows it, and hand an owned body to define_line_macro. Bodies are stored reversed, because
// expand_line_macros builds its result by putting each copied token in front of the rest of the
// line. A macro's busy flag is set while its expansion is scanned and cleared by a marker token,
// so both must stay paired.
name_chains<line_macro> line_macro_table;

// ---------------------------------------------------------------------------
// Case-folded names

static inline unsigned char fold(char c) {
  // Only a to z fold, to upper case; every other byte compares as it is, whatever the locale.
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A')
                                : static_cast<unsigned char>(c);
}

// Must fold exactly as name_fold_equal does: two names equal there but hashed differently here
// would land in different chains and never meet.
uint64_t name_fold_hash(const char* text, size_t length) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ fold(text[i])) * 1099511628211ull;
  // Mixes the high bits into the low ones, so that a table indexed by the low bits profits from
  // the whole hash.
  return h ^ (h >> 29);
}

bool name_fold_equal(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool name_equal_fold(const char* a, const char* b) { return str_icmp(a, b) == 0; }

// Case counts only when both the macro and the caller ask for it. A macro made by %idefine
// therefore matches in any case even when match_case is true.
static inline bool macro_matches(const line_macro* m, const char* name, bool match_case) {
  const char* own = macro_key(m->name);
  const char* key = macro_key(name);
  return (m->case_sensitive && match_case) ? strcmp(own, key) == 0 : str_icmp(own, key) == 0;
}

// The first test also covers an empty name, whose second byte must not be read.
static inline bool is_local_name(const char* name) { return name[0] == '%' && name[1] == '$'; }

// ---------------------------------------------------------------------------
// Records

static void line_macro_free(line_macro* m) {
  mem_free(m->name);
  token_list_free(m->body);
  mem_free(m);
}

void line_macros_clear(name_chains<line_macro>& table) {
  // The next pointer is read before the record is freed. Local tables are passed in too, so
  // nothing here may assume the global one.
  table.clear([](line_macro* m) {
    while (m) {
      line_macro* next = m->next;
      line_macro_free(m);
      m = next;
    }
  });
}

// A true result with *out null means that the name exists in the other form. Asking for count 0
// when only a two-parameter macro exists gives that, and so does asking for 2 when a plain one
// exists. Asking for 2 when only a three-parameter macro exists gives false, so macros differing
// in parameter count live side by side. A count of -1 accepts whatever macro comes first.
bool line_macro_lookup(pp_context* ctx, const char* name, int count, line_macro** out,
                       bool match_case) {
  name_chains<line_macro>* table = &line_macro_table;
  if (!ctx && is_local_name(name)) {
    if (!context_stack) return false;
    ctx = find_context(name, false);
    if (!ctx) return false;
  }
  if (ctx) table = &ctx->local_macros;
  for (line_macro* m = chain_find(*table, macro_key(name)); m; m = m->next) {
    if (!macro_matches(m, name, match_case)) continue;
    if (count <= 0 || m->param_count == 0 || count == m->param_count) {
      if (out) *out = (count == m->param_count || count == -1) ? m : nullptr;
      return true;
    }
  }
  return false;
}

// Enters a definition (body reversed, owned) into ctx's list or the global
// table; the body is freed when the name exists with the other form.
static void define_line_macro(pp_context* ctx, const char* name, int param_count, pp_token* body,
                              bool match_case, int case_sensitive) {
  line_macro* found = nullptr;
  if (line_macro_lookup(ctx, name, param_count, &found, match_case)) {
    if (!found) {
      pp_report(SEV_WARNING, "single-line macro `%s' defined both with and without parameters",
                name);
      token_list_free(body);
      return;
    }
    // A redefinition reuses the record and its place in the chain. The name passed in must not be
    // the record's own, since that is freed before the copy is made.
    mem_free(found->name);
    token_list_free(found->body);
  } else {
    name_chains<line_macro>& table = ctx ? ctx->local_macros : line_macro_table;
    // A new record goes to the head of its chain, so among several matches the newest is found
    // first.
    line_macro** head = chain_head(table, macro_key(name));
    found = static_cast<line_macro*>(mem_alloc(sizeof(line_macro)));
    found->next = *head;
    *head = found;
  }
  found->name = mem_strdup(name);
  found->case_sensitive = case_sensitive;
  found->param_count = param_count;
  found->body = body;
  found->busy = 0;
}

// The operand naming a macro: after one blank, with a pasted name run
// expanded.  Null when it is not a name or %$ name.
static pp_token* macro_identifier(pp_token* word) {
  // expand_name_run leaves a lone name unexpanded, which is what lets a directive name a macro
  // that already exists.
  pp_token* t = skip_one_blank(word->next);
  if (t) t = expand_name_run(t);
  if (!t || !(t->kind == PT_NAME || (t->kind == PT_PERCENT_NAME && t->text[1] == '$')))
    return nullptr;
  return t;
}

// A null result makes define_line_macro use the global table.
static pp_context* target_context(const pp_token* name) {
  return is_local_name(name->text) ? find_context(name->text, false) : nullptr;
}

// Relinks the tokens in place without allocating: a + b becomes b + a. The old head becomes the
// last token.
static pp_token* reverse(pp_token* list) {
  pp_token* out = nullptr;
  while (list) {
    pp_token* next = list->next;
    list->next = out;
    out = list;
    list = next;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Directives

void do_define(pp_token* word, int directive) {
  bool i_form = directive == D_IDEFINE || directive == D_IXDEFINE;
  bool x_form = directive == D_XDEFINE || directive == D_IXDEFINE;
  pp_token* name = macro_identifier(word);
  if (!name) {
    pp_report(SEV_ERROR, "`%%%s%sdefine' expects a macro identifier", i_form ? "i" : "",
              x_form ? "x" : "");
    return;
  }
  pp_context* ctx = target_context(name);
  // The x forms expand the rest of the line now, parameter list included, so later changes to the
  // macros used there do not affect this body. The other forms store the text and expand it at
  // each use.
  if (x_form) name->next = expand_line_macros(name->next);

  pp_token* anchor = name;  // the body starts after it (and one blank)
  std::vector<pp_token*> params;
  // The parenthesis must touch the name. In "%define a (x)" a blank comes between them, so "(x)"
  // is the body of a macro without parameters.
  if (token_is_punct(name->next, "(")) {
    pp_token* q = name->next->next;
    for (;;) {
      q = skip_one_blank(q);
      if (!q) {
        pp_report(SEV_ERROR, "parameter identifier expected");
        return;
      }
      if (q->kind != PT_NAME) {
        pp_report(SEV_ERROR, "`%s': parameter identifier expected", q->text ? q->text : "");
        return;
      }
      // The kind carries the parameter's index while the text stays, since the body is matched
      // against that text below. An empty "()" has already been refused above, so a count of 0
      // means a macro written without parentheses.
      q->kind = PT_MACRO_ARG + static_cast<int>(params.size());
      params.push_back(q);
      q = skip_one_blank(q->next);
      if (!token_is_punct(q, ",") && !token_is_punct(q, ")")) {
        pp_report(SEV_ERROR, "`)' expected to terminate macro template");
        return;
      }
      if (q->text[0] == ')') {
        anchor = q;
        break;
      }
      q = q->next;
    }
  }
  if (anchor->next && anchor->next->kind == PT_BLANK) anchor = anchor->next;
  pp_token* body = anchor->next;
  // Cuts the body off the directive's line, because the macro table takes ownership of it while
  // the name and parameters stay with the line.
  anchor->next = nullptr;
  if (!params.empty()) {
    for (pp_token* b = body; b; b = b->next) {
      if (b->kind != PT_NAME) continue;
      // Searching from the last parameter makes the later one win when a name is repeated: with
      // (a,a), every a in the body becomes argument 1, counted from 0. The comparison heeds case
      // even for the i forms.
      for (size_t i = params.size(); i-- > 0;) {
        if (strcmp(b->text, params[i]->text) == 0) {
          b->kind = PT_MACRO_ARG + static_cast<int>(i);
          break;
        }
      }
    }
  }
  define_line_macro(ctx, name->text, static_cast<int>(params.size()), reverse(body),
                    directive == D_DEFINE, !i_form);
}

// Returns null when the evaluator gives no result. The evaluator advances cursor through the list
// and leaves in tok the token it stopped at, so anything but TK_END there is unused text. %substr
// turns that check off.
expr_term* evaluate_tokens(pp_token* list, int critical, bool check_trailing) {
  pp_token* cursor = list;
  token tok;
  tok.type = TK_NONE;
  evaluator_fn evaluate = pp_evaluator ? pp_evaluator : expr_evaluate;
  expr_term* v = evaluate(pp_scan_token, &cursor, &tok, nullptr, critical, pp_report, nullptr);
  if (!v) return nullptr;
  if (check_trailing && tok.type != TK_END)
    pp_report(SEV_WARNING, "trailing garbage after expression ignored");
  return v;
}

static pp_token* number_token(long value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters and a NUL.
  char text[24];
  snprintf(text, sizeof text, "%ld", value);
  return token_new(nullptr, PT_NUMERAL, text, 0);
}

void do_assign(pp_token* word, int directive) {
  const char* i = directive == D_IASSIGN ? "i" : "";
  pp_token* name = macro_identifier(word);
  if (!name) {
    pp_report(SEV_ERROR, "`%%%sassign' expects a macro identifier", i);
    return;
  }
  pp_context* ctx = target_context(name);
  // Only the tokens after the name are expanded. With i at 4, "%assign i i+1" evaluates 4+1 and
  // stores the single numeral 5, while the target name itself stays i.
  name->next = expand_line_macros(name->next);
  expr_term* v = evaluate_tokens(name->next, pp_pass, true);
  if (!v) return;
  if (!vec_is_scalar(v)) {
    pp_report(SEV_ERROR, "non-constant value given to `%%%sassign'", i);
    return;
  }
  bool exact = directive == D_ASSIGN;
  define_line_macro(ctx, name->text, 0, number_token(vec_number(v)), exact, exact);
}

// Characters between the quotes (an unterminated string has only one).
static int quoted_length(const pp_token* t) {
  // The length test keeps a lone quote from serving as its own closing one. 'abc' in quotes has
  // len 5 and gives 3; without the closing quote it has len 4 and also gives 3.
  bool closed = t->len >= 2 && t->text[t->len - 1] == t->text[0];
  return t->len - (closed ? 2 : 1);
}

void do_strlen(pp_token* word) {
  pp_token* name = macro_identifier(word);
  if (!name) {
    pp_report(SEV_ERROR, "`%%strlen' expects a macro identifier as first parameter");
    return;
  }
  pp_context* ctx = target_context(name);
  // Expanding first lets the string come from a macro as well as from a literal.
  name->next = expand_line_macros(name->next);
  pp_token* t = name->next;
  while (t && t->kind == PT_BLANK) t = t->next;
  if (!token_is(t, PT_QUOTED)) {
    pp_report(SEV_ERROR, "`%%strlen` requires string as second parameter");
    return;
  }
  define_line_macro(ctx, name->text, 0, number_token(quoted_length(t)), true, 1);
}

void do_substr(pp_token* word) {
  pp_token* name = macro_identifier(word);
  if (!name) {
    pp_report(SEV_ERROR, "`%%substr' expects a macro identifier as first parameter");
    return;
  }
  pp_context* ctx = target_context(name);
  name->next = expand_line_macros(name->next);
  pp_token* t = name->next ? name->next->next : nullptr;
  while (t && t->kind == PT_BLANK) t = t->next;
  if (!token_is(t, PT_QUOTED)) {
    pp_report(SEV_ERROR, "`%%substr` requires string as second parameter");
    return;
  }
  // What follows the string is the position, and it may be any expression that comes out constant.
  expr_term* v = evaluate_tokens(t->next, pp_pass, false);
  if (!v) return;
  if (!vec_is_scalar(v)) {
    pp_report(SEV_ERROR, "non-constant value given to `%%substr`");
    return;
  }
  // A first term of type 0 is an empty vector, which stands for the value zero.
  long index = v[0].type ? v[0].value : 0;
  char text[4] = "''";
  // Positions count from 1, and text[0] is the opening quote, so the index needs no adjustment:
  // position 2 of 'abc' is text[2], the b. A position outside the string leaves the empty string
  // set above.
  if (index >= 1 && index <= quoted_length(t)) {
    text[0] = '\'';
    text[1] = t->text[index];
    text[2] = '\'';
  }
  define_line_macro(ctx, name->text, 0, token_new(nullptr, PT_QUOTED, text, 0), true, 1);
}

void do_undef(pp_token* word) {
  pp_token* name = macro_identifier(word);
  if (!name) {
    pp_report(SEV_ERROR, "`%%undef' expects a macro identifier");
    return;
  }
  if (name->next) pp_report(SEV_WARNING, "trailing garbage after macro name ignored");
  pp_context* ctx = target_context(name);
  name_chains<line_macro>& table = ctx ? ctx->local_macros : line_macro_table;
  line_macro* m = nullptr;
  // A count of -1 matches every form, so each round removes one macro until none of that name is
  // left, whatever their parameter counts.
  while (line_macro_lookup(ctx, name->text, -1, &m, true)) {
    line_macro** link = chain_head(table, macro_key(name->text));
    while (*link && *link != m) link = &(*link)->next;
    // Without this stop, a record that the lookup finds but this chain does not hold would be
    // found again forever.
    if (!*link) break;
    *link = m->next;
    line_macro_free(m);
  }
}

// ---------------------------------------------------------------------------
// Expansion

pp_token* expand_name_run(pp_token* list) {
  if (!list) return list;
  pp_token* last = list;
  while (last->next && (last->next->kind == PT_NAME || last->next->kind == PT_PERCENT_NAME ||
                        last->next->kind == PT_NUMERAL))
    last = last->next;
  // A single token is returned untouched; only a run of two or more is expanded and joined.
  if (last == list) return list;
  pp_token* rest = last->next;
  // The run is cut off so that expansion cannot reach the tokens behind it; they are hooked on
  // again afterwards.
  last->next = nullptr;
  // The result can be ignored because expand_line_macros keeps the first token's node as the head
  // of its result.
  expand_line_macros(list);
  pp_token* tail = list;
  while (tail->next) tail = tail->next;
  tail->next = rest;
  return list;
}

// A macro's own case rule.
static inline bool name_is(const line_macro* m, const char* text) {
  return macro_matches(m, text, true);
}

// True when expanding the list could change it: a name with a macro of its
// own, a context-local name (whose lookup may report), or tokens the
// pasting pass would join.  Most source lines have none of these.
static bool expansion_needed(const pp_token* list) {
  for (const pp_token* t = list; t; t = t->next) {
    if (t->kind == PT_NAME) {
      // The chain is found without regard to case, so a name differing only in case may answer
      // true. That costs a needless scan; a wrong false would leave a macro unexpanded.
      if (chain_find(line_macro_table, std::string_view(t->text, t->len))) return true;
    } else if (t->kind == PT_PERCENT_NAME) {
      if (t->text[1] == '$') return true;
    } else if (t->kind == PT_EXPANSION_END) {
      // A leftover marker must still be processed, since removing it is what clears its macro's
      // busy flag.
      return true;
    } else {
      continue;
    }
    const pp_token* tt = t->next;
    if (!tt) break;
    if (tt->kind == PT_NAME || tt->kind == PT_PERCENT_NAME || tt->kind == PT_NUMERAL) return true;
    if (tt->kind == PT_BLANK && tt->next && tt->next->kind == PT_PERCENT_NAME &&
        strcmp(tt->next->text, "%+") == 0)
      return true;
  }
  return false;
}

// Grows with each line expanded and is held against pass_expansion; the expansion code itself
// never resets it.
int64_t expansion_spent = 0;

// Every limit on one line's expansion ends it with the same error.
static const char* const RUNAWAY_LINE =
    "macro expansion of this line grows without end or is too large";

// Consumes the list and returns the same first node with new contents, so a caller's pointer to
// the head stays valid. Each round expands from left to right and then pastes; if anything was
// joined, the result is scanned again, because the new name may be a macro.
pp_token* expand_line_macros(pp_token* list) {
  if (!list) return nullptr;
  if (!expansion_needed(list)) return list;
  pp_token* first = list;
  // The first token's contents move to a fresh node, which leaves the caller's node free to
  // receive the result at the end.
  pp_token* input = token_new(first->next, first->kind, nullptr, 0);
  token_move(input, first);
  first->next = nullptr;

  // Argument starts and lengths of the call being collected; no expansion
  // nests inside another, so one set serves every call.
  static std::vector<pp_token*> args;
  static std::vector<int> lengths;
  // The budgets cover the whole line, rescans included, and are not renewed for each macro.
  long tokens_left = static_cast<long>(pp_limit.expansion_tokens);
  long text_left = static_cast<long>(pp_limit.expansion_text);
  int64_t scan_left = pp_limit.argument_scan;
  bool exhausted = false;

  pp_token* head;
  for (;;) {
    head = nullptr;
    pp_token** tail = &head;
    // The token at the front of the input goes to the output unchanged.
    auto keep = [&](pp_token* u) {
      *tail = u;
      tail = &u->next;
      input = u->next;
    };
    while (input) {
      pp_token* t = input;
      // The scan has passed the end of this macro's expansion, so its name may expand again. This
      // runs even after exhaustion; otherwise the macro would stay busy for later lines.
      if (t->kind == PT_EXPANSION_END) {
        t->macro->busy = 0;
        input = token_free(t);
        continue;
      }
      // Once exhausted is set, no name is looked up any more: the rest of the input only drains to
      // the output, which is then dropped.
      bool candidate = t->text && !exhausted &&
                       (t->kind == PT_NAME || (t->kind == PT_PERCENT_NAME && t->text[1] == '$'));
      line_macro* m = nullptr;
      if (candidate) {
        name_chains<line_macro>* table = &line_macro_table;
        if (t->kind == PT_PERCENT_NAME)
          if (pp_context* ctx = find_context(t->text, true)) table = &ctx->local_macros;
        const char* key = macro_key(t->text);
        // Stops at the first macro that fits the name by its own case rule; the parameter count is
        // matched later.
        for (m = chain_find(*table, std::string_view(key, t->len - (key - t->text)));
             m && !name_is(m, t->text); m = m->next) {
        }
      }
      if (!m) {
        keep(t);
        continue;
      }

      pp_token* last = t;  // last token of the call
      bool with_args = false;
      if (m->param_count == 0) {
        // A null body belongs to the two names computed at use, or to an empty definition, whose
        // name simply disappears from the line.
        if (!m->body) {
          if (strcmp(m->name, "__FILE__") == 0) {
            const char* current = src_get_name();
            char* quoted = mem_strdup(current ? current : "");
            quote_string(&quoted);
            token_set_text(t, quoted, strlen(quoted));
            mem_free(quoted);
            t->kind = PT_QUOTED;
          } else if (strcmp(m->name, "__LINE__") == 0) {
            char number[24];
            snprintf(number, sizeof number, "%ld", static_cast<long>(src_get_line()));
            token_set_text(t, number, strlen(number));
            t->kind = PT_NUMERAL;
          } else {
            input = token_free(t);
            continue;
          }
          // A quoted name or a number names no macro: it goes out as it is.
          keep(t);
          continue;
        }
      } else {
        // A call may have one blank before the parenthesis, unlike a definition. Without a
        // parenthesis the name is ordinary text.
        pp_token* open = skip_one_blank(t->next);
        if (!token_is_punct(open, "(")) {
          keep(t);
          continue;
        }
        // The list starts with one argument, so "f()" is a call with one empty argument, not with
        // none.
        args.assign(1, open->next);
        lengths.assign(1, 0);
        // brace is the depth inside a group, 0 outside one, and -1 just after the group enclosing
        // an argument has closed. white counts blanks not yet known to lie inside the argument.
        int paren = 0, brace = 0, white = 0;
        pp_token* tok = open;
        // If the line ends before the closing parenthesis, last stays null and the call takes
        // everything that remains.
        last = nullptr;
        bool scan_exhausted = false;
        for (;;) {
          if (--scan_left < 0) {
            scan_exhausted = true;
            break;
          }
          pp_token* previous = tok;
          tok = tok->next;
          if (!tok) {
            pp_report(SEV_ERROR, "macro call expects terminating `)'");
            break;
          }
          // The end of an enclosing expansion ends an unterminated call
          // too: its marker must stay in the line to clear the busy flag.
          if (tok->kind == PT_EXPANSION_END) {
            pp_report(SEV_ERROR, "macro call expects terminating `)'");
            last = previous;
            break;
          }
          size_t k = args.size() - 1;
          // Leading blanks move the argument's start forward, and later ones wait in white. Inside
          // a group they fall through and count as ordinary tokens.
          if (tok->kind == PT_BLANK && brace <= 0) {
            if (lengths[k])
              ++white;
            else
              args[k] = tok->next;
            continue;
          }
          if (tok->kind == PT_PUNCT && tok->len == 1) {
            char ch = tok->text[0];
            // Commas inside parentheses or braces do not separate: "f((a,b),c)" has two arguments.
            if (ch == ',' && !paren && brace <= 0) {
              args.push_back(tok->next);
              lengths.push_back(0);
              white = 0;
              // A group closed in the previous argument says nothing about
              // this one: f({a,b},c) is well formed.
              brace = 0;
              continue;
            }
            // A brace opens a group only as the first token of an argument. The outermost pair is
            // left out of the argument, while nested pairs stay in it.
            if (ch == '{' && (brace > 0 || (brace == 0 && !lengths[k]))) {
              if (brace++ == 0) {
                args[k] = tok->next;
                continue;
              }
            }
            if (ch == '}' && brace > 0) {
              if (--brace == 0) {
                brace = -1;
                continue;
              }
            }
            if (ch == '(' && !brace) ++paren;
            if (ch == ')' && brace <= 0) {
              // The call's own parenthesis was never counted, so the one closing it takes paren
              // from 0 to -1.
              if (--paren < 0) {
                last = tok;
                break;
              }
            }
          }
          if (brace < 0) {
            brace = 0;
            pp_report(SEV_ERROR, "braces do not enclose all of macro parameter");
          }
          // Pending blanks are counted only now that a token follows them. For "a + b " the length
          // grows 1, 3, 5, and the trailing blank is never added.
          lengths[k] += white + 1;
          white = 0;
        }
        if (scan_exhausted) {
          pp_report(SEV_ERROR, "%s", RUNAWAY_LINE);
          exhausted = true;
          keep(t);
          continue;
        }
        int count = static_cast<int>(args.size());
        // The search goes on along the chain from m, since macros of the same name may differ in
        // parameter count.
        line_macro* fit = m;
        while (fit && !(name_is(fit, t->text) && fit->param_count == count)) fit = fit->next;
        if (!fit) {
          pp_report(SEV_WARNING | diag_class(WARN_MACRO_PARAMS),
                    "macro `%s' exists, but not taking %d parameters", t->text, count);
          keep(t);
          continue;
        }
        m = fit;
        with_args = true;
      }
      // A name met inside its own expansion stays as written, so "%define a a+1" turns a into a+1
      // once.
      if (m->busy) {
        keep(t);
        continue;
      }

      // The cost of this expansion, charged before any copy is made.
      long cost_tokens = 1, cost_text = 0;
      // The initial 1 pays for the marker. With a body x+x and an argument of three tokens, the
      // cost is 1+3+1+3 = 8.
      for (pp_token* b = m->body; b; b = b->next) {
        if (b->kind >= PT_MACRO_ARG && with_args) {
          int i = b->kind - PT_MACRO_ARG;
          cost_tokens += lengths[i];
          pp_token* a = args[i];
          for (int n = lengths[i]; n > 0 && a; --n, a = a->next) cost_text += a->len;
        } else {
          cost_tokens += 1;
          cost_text += b->len;
        }
      }
      if (cost_tokens > tokens_left || cost_text > text_left) {
        pp_report(SEV_ERROR, "%s", RUNAWAY_LINE);
        exhausted = true;
        keep(t);
        continue;
      }
      tokens_left -= cost_tokens;
      text_left -= cost_text;

      pp_token* rest = last ? last->next : nullptr;
      // Cuts the call off from the rest of the line, so that it can be freed by itself once the
      // copies exist.
      if (last) last->next = nullptr;
      pp_token* marker = token_new(rest, PT_EXPANSION_END, nullptr, 0);
      marker->macro = m;
      m->busy = 1;
      pp_token* front = marker;
      // The body runs last token first, and each copy goes in front of the previous one, which
      // restores the written order before the marker. Arguments are copied unexpanded and scanned
      // while m is busy, so a call of m inside its own argument stays unexpanded.
      for (pp_token* b = m->body; b; b = b->next) {
        if (b->kind >= PT_MACRO_ARG && with_args) {
          int i = b->kind - PT_MACRO_ARG;
          pp_token* copy_head = front;
          pp_token** copy_tail = &copy_head;
          pp_token* a = args[i];
          // The length must bound the copying, because the argument's tokens are still linked to
          // the comma or parenthesis after them.
          for (int n = lengths[i]; n > 0 && a; --n, a = a->next) {
            pp_token* c = token_copy(front, a);
            *copy_tail = c;
            copy_tail = &c->next;
          }
          front = copy_head;
        } else {
          front = token_copy(front, b);
        }
      }
      // Must come after the copying, since the arguments point into these tokens.
      token_list_free(t);
      input = front;
    }
    *tail = nullptr;
    // A line whose expansion ran away is dropped whole (the error says so):
    // a partial expansion of millions of tokens helps nobody.
    if (exhausted) {
      token_list_free(head);
      head = nullptr;
      break;
    }

    // Pasting: adjacent names (and a name with a following number) join;
    // "%+" between blanks joins its neighbours.
    bool pasted = false;
    pp_token* t = head;
    while (t) {
      if (t->kind != PT_NAME && t->kind != PT_PERCENT_NAME) {
        t = t->next;
        continue;
      }
      pp_token* tt = t->next;
      if (!tt) break;
      if (tt->kind == PT_NAME || tt->kind == PT_PERCENT_NAME || tt->kind == PT_NUMERAL) {
        // t stays on the joined token, so a run of three or more collapses into one.
        token_append_text(t, tt->text, tt->len);
        t->next = token_free(tt);
        pasted = true;
      } else if (tt->kind == PT_BLANK && tt->next && tt->next->kind == PT_PERCENT_NAME &&
                 strcmp(tt->next->text, "%+") == 0) {
        // Drops the blank, the "%+" and one blank after it, without moving t. For "ax %+ 1" the
        // next round then finds ax beside 1 and joins them to ax1.
        t->next = token_free(tt);
        t->next = token_free(t->next);
        if (t->next && t->next->kind == PT_BLANK) t->next = token_free(t->next);
      } else {
        t = tt;
      }
    }
    if (!pasted) break;
    // Every rescan is charged by the length of the line, so pasting that
    // keeps re-creating a macro name cannot loop over a long line forever.
    long length = 0;
    for (pp_token* u = head; u; u = u->next) ++length;
    tokens_left -= length;
    if (tokens_left < 0) {
      pp_report(SEV_ERROR, "%s", RUNAWAY_LINE);
      token_list_free(head);
      head = nullptr;
      break;
    }
    // The markers were all removed in the round before, so every macro may expand again in this
    // one.
    input = head;
  }

  expansion_spent +=
      (pp_limit.expansion_tokens - tokens_left) + (pp_limit.argument_scan - scan_left);
  if (expansion_spent > pp_limit.pass_expansion)
    pp_report(SEV_FATAL, "single-line macro expansion exceeds %lld tokens in one pass",
              static_cast<long long>(pp_limit.pass_expansion));

  if (head) {
    token_move(first, head);
    first->next = head->next;
    head->next = nullptr;
    token_free(head);
  } else {
    // An empty result becomes a single blank, so a list that was not null never comes back null.
    first->kind = PT_BLANK;
    first->macro = nullptr;
    first->next = nullptr;
  }
  return first;
}
