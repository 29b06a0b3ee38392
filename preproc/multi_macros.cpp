// Multi-line macros and %rep blocks: definition, calls, parameter
// substitution, %rotate, repetition and the end of an expansion.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "frontend/eval.h"
#include "listing/listing.h"
#include "preproc/internals.h"

// Collects the bodies of multi-line macros and %rep blocks and plays them back as queued lines.
// While open_definition is set, definition_store gathers lines; do_endmacro then files the macro
// in the table, whereas do_endrep starts its block at once. An expansion puts an end marker on the
// top frame's queue, pushes body lines in front of it and links the block at the head of the
// frame's active chain. Argument substitution and %rotate work on the call state of the innermost
// named block in that chain. When the marker comes to the front, end_block_expansion queues
// another round or unlinks the block.
name_chains<block_macro> block_macro_table;
block_macro* open_definition = nullptr;
int64_t expanded_lines = 0;
pp_limits pp_limit;

void pp_set_limits(const pp_limits& limits) { pp_limit = limits; }

// Charges the lines a call or repetition is about to queue; false once the
// limit is passed (after the fatal report).
static bool count_expanded_lines(const block_macro* m) {
  // Counting starts at 1 so that an empty body is charged as well; otherwise a huge %rep around
  // nothing would not reach the limit.
  int64_t n = 1;
  for (const pp_line* l = m->body; l; l = l->next) ++n;
  expanded_lines += n;
  if (expanded_lines <= pp_limit.expanded_lines) return true;
  pp_report(SEV_FATAL, "macro and `%%rep' expansion exceeds %lld lines in one pass",
            static_cast<long long>(pp_limit.expanded_lines));
  return false;
}

// Must stay sorted, because condition_code_index searches it by halves, and in step with
// condition_inverse, which refers to these positions.
static const char* const condition_names[32] = {
    "a",  "ae", "b",  "be",  "c",  "cxz", "e",  "ecxz", "g",  "ge", "l",
    "le", "na", "nae", "nb", "nbe", "nc", "ne", "ng",   "nge", "nl", "nle",
    "no", "np", "ns", "nz", "o",  "p",  "pe", "po",   "s",  "z"};
// Entry i is the position of the opposite condition, or -1 where there is none (cxz, ecxz). For
// example "a" at 0 holds 12, which is "na", and entry 12 holds 0.
static const int condition_inverse[32] = {12, 13, 14, 15, 16, -1, 17, -1, 18, 19, 20,
                                          21, 0,  1,  2,  3,  4,  6,  8,  9,  10, 11,
                                          26, 27, 30, 31, 22, 23, 29, 28, 24, 25};

// The definition's own case rule decides, not the call's. m must be a named macro: a %rep block
// has a null name.
static inline bool block_name_is(const block_macro* m, const char* text) {
  return m->case_sensitive ? strcmp(m->name, text) == 0 : str_icmp(m->name, text) == 0;
}

static block_macro* block_new() {
  auto* m = static_cast<block_macro*>(mem_alloc(sizeof(block_macro)));
  // Zeroing matters: the freeing functions and the tests on name, busy and detached rely on unset
  // fields being null or 0.
  memset(m, 0, sizeof *m);
  return m;
}

static void body_free(pp_line* body) {
  while (body) {
    pp_line* next = body->next;
    line_free(body);
    body = next;
  }
}

static void call_state_free(block_macro* m) {
  // Just the pointer array is freed here. Its entries point into call_line or into the macro's
  // default tokens, which own them. The fields are nulled so that a later call or block_macro_free
  // starts from a clean state.
  mem_free(m->call_args);
  token_list_free(m->call_line);
  mem_free(m->arg_lengths);
  m->call_args = nullptr;
  m->call_line = nullptr;
  m->arg_lengths = nullptr;
}

void block_macro_free(block_macro* m) {
  mem_free(m->name);
  token_list_free(m->default_tokens);
  mem_free(m->defaults);
  body_free(m->body);
  call_state_free(m);
  mem_free(m);
}

void block_expansion_abandon(block_macro* m) {
  // A %rep block belongs to its end marker alone; so does a macro that
  // %clear removed while it was expanding.
  if (!m->name || m->detached) {
    block_macro_free(m);
  } else {
    // A macro still in the table keeps its definition; with busy back at 0 it can be called again.
    call_state_free(m);
    m->busy = 0;
  }
}

void block_macros_clear() {
  block_macro_table.clear([](block_macro* m) {
    while (m) {
      block_macro* next = m->next;
      // A macro still expanding is freed at its end marker.
      if (m->busy) {
        // The call in progress still uses the body and arguments, so freeing waits. Its link is
        // cut because the neighbours in the chain may be freed now.
        m->detached = 1;
        m->next = nullptr;
      } else {
        block_macro_free(m);
      }
      m = next;
    }
  });
}

void open_definition_discard() {
  while (open_definition) {
    // Nested %rep definitions hang together through outer_rep, so the link is read before the
    // block is freed.
    block_macro* outer = open_definition->outer_rep;
    block_macro_free(open_definition);
    open_definition = outer;
  }
}

block_macro* innermost_named_block() {
  // %rep blocks are passed over since they take no arguments: %1 inside a %rep means the parameter
  // of the macro around it.
  block_macro* m = include_stack ? include_stack->active : nullptr;
  while (m && !m->name) m = m->next_active;
  return m;
}

void definition_store(pp_token* line) {
  block_macro* def = open_definition;
  int64_t n = 0;
  for (const pp_token* t = line; t; t = t->next) ++n;
  // An empty line costs one token, so a body of blank lines also runs into the limit.
  def->body_tokens += n ? n : 1;
  if (def->body_tokens > pp_limit.body_tokens) {
    pp_report(SEV_FATAL, "definition of `%s' exceeds %lld tokens",
              def->name ? def->name : "%rep", static_cast<long long>(pp_limit.body_tokens));
    token_list_free(line);
    return;
  }
  // Lines are prepended, so the body is held newest first. Pushing them one by one onto the front
  // of the queue restores the written order.
  def->body = line_new(def->body, nullptr, line);
  def->body->origin = current_line_origin();
}

// ---------------------------------------------------------------------------
// Arguments

static void split_macro_args(pp_token* t, std::vector<pp_token*>& out) {
  // The entries point into the list itself; nothing is copied, and where an argument ends is
  // worked out later in call_block_macro. `a, {b,c}, d` gives three entries, at `a`, `{` and `d`.
  // An entry is null when only a blank follows the last comma.
  out.clear();
  while (t) {
    t = skip_one_blank(t);
    bool brace = token_is_punct(t, "{");
    out.push_back(t);
    const char* end = brace ? "}" : ",";
    while (t && !token_is_punct(t, end)) t = t->next;
    if (!t) break;
    t = t->next;
    if (brace) {
      t = skip_one_blank(t);
      if (t && !token_is_punct(t, ",")) {
        pp_report(SEV_ERROR, "braces do not enclose all of macro parameter");
        while (t && !token_is_punct(t, ",")) t = t->next;
      }
      if (t) t = t->next;
    }
  }
}

static pp_token** args_copy(const std::vector<pp_token*>& v, int count) {
  // The copy is needed because the caller's vector may be reused for the next call. The extra slot
  // holds a closing null.
  auto** a = static_cast<pp_token**>(mem_alloc(sizeof(pp_token*) * (count + 1)));
  for (int i = 0; i < count; ++i) a[i] = v[i];
  a[count] = nullptr;
  return a;
}

// The macro a call of name selects, with its n arguments in args; null
// when none fits or the one that fits is already expanding.
static block_macro* match_block_macro(pp_token* name, std::vector<pp_token*>& args, int* n_out) {
  // The chain also holds names that differ in case, so a definition that truly matches is looked
  // for before the arguments are split.
  block_macro* m = chain_find(block_macro_table, std::string_view(name->text, name->len));
  while (m && !block_name_is(m, name->text)) m = m->next;
  if (!m) return nullptr;
  split_macro_args(name->next, args);
  int n = static_cast<int>(args.size());
  for (; m; m = m->next) {
    if (!block_name_is(m, name->text)) continue;
    if (m->min_params <= n && (m->greedy || n <= m->max_params)) {
      // A macro does not expand inside itself. The search stops here without trying older
      // definitions, and no warning is given.
      if (m->busy) return nullptr;
      // Omitted arguments are filled from the defaults, which begin after the required ones. With
      // min_params 1, two defaults and a call giving one argument, args grows to 3 and its slots 1
      // and 2 take defaults 0 and 1.
      if (m->defaults && n < m->min_params + m->default_count) {
        args.resize(m->min_params + m->default_count);
        for (; n < m->min_params + m->default_count; ++n) args[n] = m->defaults[n - m->min_params];
      }
      // The surplus is not lost: the last parameter kept runs on through the commas that follow
      // it.
      if (m->greedy && n > m->max_params) n = m->max_params;
      *n_out = n;
      return m;
    }
  }
  pp_report(SEV_WARNING | diag_class(WARN_MACRO_PARAMS),
            "macro `%s' exists, but not taking %d parameters", name->text, n);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Definitions

// A parameter count; reports and returns false when it does not read.
static bool read_count(const pp_token* t, int* out) {
  int error = 0;
  *out = read_number(t->text, &error);
  if (error) pp_report(SEV_ERROR, "unable to parse parameter count `%s'", t->text);
  return !error;
}

void do_macro(pp_token* word, int is_imacro) {
  const char* i = is_imacro ? "i" : "";
  if (open_definition) {
    pp_report(SEV_FATAL, "`%%%smacro': already defining a macro", i);
    return;
  }
  pp_token* name = skip_one_blank(word->next);
  if (name) name = expand_name_run(name);
  if (!token_is(name, PT_NAME)) {
    pp_report(SEV_ERROR, "`%%%smacro' expects a macro name", i);
    return;
  }
  block_macro* def = block_new();
  def->name = mem_strdup(name->text);
  def->case_sensitive = !is_imacro;
  // Opened before the counts are read, so that after a bad count the body is still collected and
  // its %endmacro still finds a definition.
  open_definition = def;

  // Expanding the rest of the line lets the counts and defaults come from single-line macros.
  name->next = expand_line_macros(name->next);
  pp_token* t = skip_one_blank(name->next);
  if (!token_is(t, PT_NUMERAL)) {
    pp_report(SEV_ERROR, "`%%%smacro' expects a parameter count", i);
    def->min_params = def->max_params = 0;
  } else {
    read_count(t, &def->min_params);
    def->max_params = def->min_params;
  }
  // `1-3+` gives a minimum of 1, a maximum of 3 and greedy set; `1-*` has no upper limit. A single
  // count serves as both bounds.
  if (t && token_is_punct(t->next, "-")) {
    t = t->next->next;
    if (token_is_punct(t, "*")) {
      def->max_params = PARAMS_UNLIMITED;
    } else if (!token_is(t, PT_NUMERAL)) {
      pp_report(SEV_ERROR, "`%%%smacro' expects a parameter count after `-'", i);
    } else {
      read_count(t, &def->max_params);
      if (def->min_params > def->max_params)
        pp_report(SEV_ERROR, "minimum parameter count exceeds maximum");
    }
  }
  if (t && token_is_punct(t->next, "+")) {
    t = t->next;
    def->greedy = 1;
  }
  if (t && token_is(t->next, PT_NAME) && str_icmp(t->next->text, ".nolist") == 0) {
    t = t->next;
    def->nolist = 1;
  }
  // Definitions of one name may coexist when their parameter ranges do not meet. 1-2 and 2-3
  // overlap at 2 and bring a warning, but the new definition is still accepted.
  for (block_macro* m = chain_find(block_macro_table, def->name); m; m = m->next) {
    if (strcmp(m->name, def->name) == 0 && (m->min_params <= def->max_params || def->greedy) &&
        (def->min_params <= m->max_params || m->greedy)) {
      pp_report(SEV_WARNING, "redefining multi-line macro `%s'", def->name);
      break;
    }
  }
  if (t && t->next) {
    // The rest of the line is cut off and now belongs to the macro; the defaults array points into
    // it.
    def->default_tokens = t->next;
    t->next = nullptr;
    std::vector<pp_token*> defaults;
    split_macro_args(def->default_tokens, defaults);
    def->default_count = static_cast<int>(defaults.size());
    def->defaults = args_copy(defaults, def->default_count);
  }
}

void do_endmacro(pp_token* word) {
  // An open definition without a name is a %rep, which %endmacro must not close.
  if (!open_definition || !open_definition->name) {
    pp_report(SEV_ERROR, "`%s': not defining a macro", word->text);
    return;
  }
  block_macro* def = open_definition;
  open_definition = nullptr;
  block_macro** head = chain_head(block_macro_table, def->name);
  // Going in at the head makes the newest fitting definition win, while older ones stay reachable
  // for other parameter counts.
  def->next = *head;
  *head = def;
}

// ---------------------------------------------------------------------------
// Calls

int call_block_macro(pp_token* line) {
  // Kept between calls to reuse its storage; its contents hold only until the next match, so the
  // chosen macro gets its own copy.
  static std::vector<pp_token*> args;
  pp_token* start = line;
  pp_token* t = skip_one_blank(line);
  // A return of 0 leaves the list whole, and the caller goes on to emit it as an ordinary line.
  if (!token_is(t, PT_NAME) && !token_is(t, PT_PERCENT_NAME)) return 0;
  int n = 0;
  pp_token* label = nullptr;
  bool colon_written = false;
  pp_token* call = line;
  block_macro* m = match_block_macro(t, args, &n);
  if (!m) {
    // The first word is no usable macro, so it may be a label, with or without a colon, and the
    // next word is tried as the call.
    label = t;
    pp_token* last = t;
    t = t->next;
    if (token_is(t, PT_BLANK)) last = t, t = t->next;
    if (token_is_punct(t, ":")) {
      colon_written = true;
      last = t, t = t->next;
      if (token_is(t, PT_BLANK)) last = t, t = t->next;
    }
    if (!token_is(t, PT_NAME) || !(m = match_block_macro(t, args, &n))) return 0;
    // The line is split in two: start keeps the label part, call keeps the macro name and its
    // arguments.
    last->next = nullptr;
    call = t;
  }

  auto* lengths = static_cast<int*>(mem_alloc(sizeof(int) * (n ? n : 1)));
  for (int i = 0; i < n; ++i) {
    bool brace = false;
    // Commas end each parameter except the last one of a greedy macro. With two parameters and `1,
    // 2, 3`, the first has length 1 and the second takes the four tokens `2`, `,`, blank and `3`.
    bool comma = !m->greedy || i < n - 1;
    pp_token* a = skip_one_blank(args[i]);
    if (token_is_punct(a, "{")) {
      // The braces are not part of the argument: it starts after `{` and stops before `}`, and
      // commas inside are ordinary text.
      a = a->next;
      brace = true;
      comma = false;
    }
    args[i] = a;
    int len = 0;
    for (; a; a = a->next, ++len) {
      if (comma && token_is_punct(a, ",")) break;
      // A blank just before the separating comma is left out of the argument.
      if (comma && a->kind == PT_BLANK && token_is_punct(a->next, ",")) break;
      if (brace && token_is_punct(a, "}")) break;
    }
    lengths[i] = len;
  }

  count_expanded_lines(m);
  m->call_site = current_line_origin();
  include_frame* f = include_stack;
  // The queue is filled from the front, so the marker goes in first and comes out after the body.
  pending_push(line_new(nullptr, m, nullptr));
  m->busy = 1;
  m->call_args = args_copy(args, n);
  // The macro takes over the call's tokens, as call_args points into them until call_state_free.
  m->call_line = call;
  m->arg_count = n;
  m->rotation = 0;
  m->arg_lengths = lengths;
  // A fresh number for each call keeps the %%name labels of two expansions apart.
  m->serial = expansion_serial++;
  m->body_line_no = 0;
  m->next_active = f->active;
  f->active = m;

  bool label_used = false;
  for (pp_line* l = m->body; l; l = l->next) {
    pp_token* head = nullptr;
    pp_token** tail = &head;
    for (pp_token* b = l->tokens; b; b = b->next) {
      const pp_token* from = b;
      // `%00` stands for the label before the call, and yields nothing when there is none. It is
      // handled here because the label is not kept in the call state.
      if (b->kind == PT_PERCENT_NAME && b->text[1] == '0' && b->text[2] == '0') {
        label_used = true;
        if (!label) continue;
        from = label;
      }
      *tail = token_copy(nullptr, from);
      tail = &(*tail)->next;
    }
    pending_push(line_new(nullptr, nullptr, head));
    include_stack->pending->origin = l->origin;
  }
  if (label) {
    // A label the body placed itself must not appear twice. Otherwise it is pushed last, so it
    // comes out ahead of the body, with a colon added if none was written so that it reads as a
    // label on its own line.
    if (label_used) {
      token_list_free(start);
    } else {
      if (!colon_written) {
        pp_token* end = start;
        while (end->next) end = end->next;
        end->next = token_new(nullptr, PT_PUNCT, ":", 1);
      }
      pending_push(line_new(nullptr, nullptr, start));
      include_stack->pending->origin = m->call_site;
    }
  }
  listing_up(m->nolist ? LIST_LEVEL_QUIET : LIST_LEVEL_MACRO);
  return 1;
}

bool collect_call_notes(call_notes* notes, int32_t* at_line) {
  include_frame* f = include_stack;
  if (!f || !f->active) return false;
  line_origin at = current_line_origin();
  notes->at_file = at.file;
  // The site of each call is the place where the next macro outward contains it, so the chain is
  // enough to rebuild the whole nesting.
  notes->calls.clear();
  for (block_macro* m = f->active; m; m = m->next_active)
    if (m->name) notes->calls.push_back({m->name, m->call_site});  // a %rep block is no call
  *at_line = at.line;
  return !notes->calls.empty();
}

void print_call_notes(const call_notes& notes, int32_t at_line) {
  line_origin at{notes.at_file, at_line};
  for (const call_note& call : notes.calls) {
    // A body written in no file (a standard macro) has no line to show:
    // its call is where the cause lies.
    if (at.file && call.site.file)
      diag_note(at.file, at.line, "in macro `%s' called from %s", call.macro.c_str(),
                diag_position_text(call.site.file, call.site.line));
    at = call.site;
  }
}

void macro_call_notes() {
  call_notes notes;
  int32_t at_line;
  if (collect_call_notes(&notes, &at_line)) print_call_notes(notes, at_line);
}

static int condition_code_index(pp_token* t) {
  t = skip_one_blank(t);
  if (!token_is(t, PT_NAME)) return -1;
  // The argument's tokens run on into the rest of the call, so a comma closes it as well as the
  // end of the list. Anything else after the name means it is no plain condition code.
  pp_token* after = skip_one_blank(t->next);
  if (after && !token_is_punct(after, ",")) return -1;
  // For "na" the search probes 15 (nbe), 7 (ecxz), 11 (le) and 13 (nae), then finds it at 12.
  int low = 0, high = 31;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = str_icmp(t->text, condition_names[mid]);
    if (c == 0) return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

// Accepts `%1`, `%+1`, `%-1` and `%%name`. A bare `%+` or `%-` has nothing after the sign and is
// not a parameter reference.
static inline bool is_reference(const pp_token* t) {
  const char* s = t->text;
  return t->kind == PT_PERCENT_NAME && s &&
         (((s[1] == '+' || s[1] == '-') && s[2]) || s[1] == '%' || (s[1] >= '0' && s[1] <= '9'));
}

// Substitution can leave neighbours that belong to one word: `lab%1` with argument 3 becomes the
// name `lab` and the numeral `3`, joined to `lab3`. A numeral followed by a name stays apart.
static inline bool pastes_with_next(const pp_token* t) {
  const pp_token* tt = t->next;
  return tt && ((t->kind == PT_BLANK && tt->kind == PT_BLANK) ||
                (t->kind == PT_NAME && (tt->kind == PT_NAME || tt->kind == PT_NUMERAL)) ||
                (t->kind == PT_NUMERAL && tt->kind == PT_NUMERAL));
}

pp_token* substitute_macro_args(pp_token* line) {
  // Most lines hold no reference and nothing to paste: leave them alone.
  const pp_token* scan = line;
  while (scan && !is_reference(scan) && !pastes_with_next(scan)) scan = scan->next;
  if (!scan) return line;

  pp_token* head = nullptr;
  pp_token** tail = &head;
  while (line) {
    pp_token* t = line;
    line = t->next;
    const char* s = t->text;
    if (!is_reference(t)) {
      *tail = t;
      tail = &t->next;
      continue;
    }
    block_macro* mac = innermost_named_block();
    // Set when the reference token itself is rewritten and stays in the list; otherwise it is
    // freed, after any copies of the argument were linked in its place.
    bool keep = false;
    if (!mac) {
      pp_report(SEV_ERROR, "`%s': not in a macro call", s);
    } else if (s[1] == '0') {
      char number[16];
      snprintf(number, sizeof number, "%d", mac->arg_count);
      token_set_text(t, number, strlen(number));
      t->kind = PT_NUMERAL;
      keep = true;
    } else if (s[1] == '%') {
      char prefix[32];
      int n = snprintf(prefix, sizeof prefix, "..@%lu.", mac->serial);
      std::string name(prefix, n);
      name += s + 2;
      token_set_text(t, name.data(), name.size());
      t->kind = PT_NAME;
      keep = true;
    } else {
      bool signed_ref = s[1] == '+' || s[1] == '-';
      long k = strtol(s + (signed_ref ? 2 : 1), nullptr, 10);
      pp_token* arg = nullptr;
      int index = -1;
      // Outside this range index stays -1: a plain reference then expands to nothing, while a
      // signed one is reported.
      if (k >= 1 && k <= mac->arg_count) {
        index = static_cast<int>(k - 1);
        // With three arguments and rotation 1, `%1` reads the second and `%3` wraps round to the
        // first.
        if (mac->arg_count > 1) index = (index + mac->rotation) % mac->arg_count;
        arg = mac->call_args[index];
      }
      if (signed_ref) {
        int cc = index >= 0 ? condition_code_index(arg) : -1;
        if (cc < 0) {
          pp_report(SEV_ERROR, "macro parameter %ld is not a condition code", k);
        } else if (s[1] == '-' && condition_inverse[cc] < 0) {
          pp_report(SEV_ERROR, "condition code `%s' is not invertible", condition_names[cc]);
        } else {
          // For an argument `nz`, `%+1` gives `nz` and `%-1` gives `z`. The code comes from the
          // table, so its spelling is lower case whatever the caller wrote.
          const char* code = condition_names[s[1] == '-' ? condition_inverse[cc] : cc];
          token_set_text(t, code, strlen(code));
          t->kind = PT_NAME;
          keep = true;
        }
      } else if (index >= 0) {
        pp_token* a = arg;
        // The length must bound the copy because the list continues into the following arguments.
        // Copies are made since a parameter may be used many times.
        for (int i = mac->arg_lengths[index]; i > 0 && a; --i, a = a->next) {
          *tail = token_copy(nullptr, a);
          tail = &(*tail)->next;
        }
      }
    }
    if (keep) {
      t->macro = nullptr;
      *tail = t;
      tail = &t->next;
    } else {
      t->next = nullptr;
      token_free(t);
    }
  }
  *tail = nullptr;

  // Pasting: each pair joins once; the walk goes on after the deleted
  // token, so the joined one is not compared again.
  for (pp_token* t = head; t && t->next; t = t->next) {
    if (!pastes_with_next(t)) continue;
    pp_token* tt = t->next;
    // For two blanks nothing is appended; the second is simply dropped.
    if (t->kind != PT_BLANK) token_append_text(t, tt->text, tt->len);
    t->next = token_free(tt);
  }
  return head;
}

// ---------------------------------------------------------------------------
// %rotate, %rep, %endrep, %exitrep

// The count of %rotate and %rep: expanded, evaluated, checked.
static bool count_operand(pp_token* t, const char* directive, int64_t* out) {
  t = expand_line_macros(t);
  expr_term* v = evaluate_tokens(t, pp_pass, true);
  if (!v) return false;
  if (!vec_is_scalar(v)) {
    pp_report(SEV_ERROR, "non-constant value given to `%s'", directive);
    return false;
  }
  *out = vec_number(v);
  return true;
}

void do_rotate(pp_token* word) {
  pp_token* t = skip_one_blank(word->next);
  if (!t) {
    pp_report(SEV_ERROR, "`%%rotate' missing rotate count");
    return;
  }
  int64_t value;
  if (!count_operand(t, "%rotate", &value)) return;
  block_macro* mac = innermost_named_block();
  if (!mac) {
    pp_report(SEV_ERROR, "`%%rotate' invoked outside a macro call");
  } else if (mac->arg_count == 0) {
    pp_report(SEV_ERROR, "`%%rotate' invoked within macro without parameters");
  } else {
    // With three arguments, a count of -1 from rotation 0 gives 3 - 1 = 2, so `%1` now reads the
    // last one. A count of -3 gives 3 - 0 = 3, which the final remainder brings back to 0.
    int64_t rotation = mac->rotation + value;
    if (rotation < 0) rotation = mac->arg_count - ((-rotation) % mac->arg_count);
    mac->rotation = static_cast<int>(rotation % mac->arg_count);
  }
}

void do_rep(pp_token* word) {
  bool quiet = false;
  pp_token* t = word->next;
  while (token_is(t, PT_BLANK)) t = t->next;
  if (token_is(t, PT_NAME) && str_icmp(t->text, ".nolist") == 0) {
    quiet = true;
    t = t->next;
    while (token_is(t, PT_BLANK)) t = t->next;
  }
  if (!t) {
    pp_report(SEV_ERROR, "`%%rep' expects a repeat count");
    return;
  }
  int64_t count;
  if (!count_operand(t, "%rep", &count)) return;
  block_macro* b = block_new();
  // One more than the count, because the last meeting with the end marker just closes the block. A
  // count of 3 starts at 4 and queues the body at 4, 3 and 2; zero or a negative count starts at 1
  // and queues nothing.
  b->busy = (count > 0 ? count : 0) + 1;
  b->nolist = quiet;
  // The definition around this block waits here until %endrep makes it current again.
  b->outer_rep = open_definition;
  open_definition = b;
}

void do_endrep(pp_token*) {
  if (!open_definition || open_definition->name) {
    pp_report(SEV_ERROR, "`%%endrep': no matching `%%rep'");
    return;
  }
  block_macro* b = open_definition;
  include_frame* f = include_stack;
  // Just the marker is queued; end_block_expansion adds every round of the body, the first
  // included.
  pending_push(line_new(nullptr, b, nullptr));
  // Taken now rather than at %rep: the block then always returns to a block
  // that is still expanding when it ends.
  b->next_active = f->active;
  f->active = b;
  listing_up(b->nolist ? LIST_LEVEL_QUIET : LIST_LEVEL_MACRO);
  // With an outer %rep open again, the lines this block produces are collected into the outer
  // body.
  open_definition = b->outer_rep;
  b->outer_rep = nullptr;
}

void do_exitrep(pp_token*) {
  // The nearest marker without a name belongs to the innermost %rep; markers of macros called
  // inside it are passed over. A busy count of 0 stops further rounds.
  for (pp_line* l = include_stack->pending; l; l = l->next) {
    if (l->ends_macro && !l->ends_macro->name) {
      l->ends_macro->busy = 0;
      return;
    }
  }
  pp_report(SEV_ERROR, "`%%exitrep' not within `%%rep' block");
}

void end_block_expansion() {
  include_frame* f = include_stack;
  pp_line* marker = f->pending;
  block_macro* b = marker->ends_macro;
  // The limit is tested last, so just the rounds about to be queued are charged. The marker stays
  // in the queue and is met again after this round's lines.
  if (!b->name && b->busy > 1 && count_expanded_lines(b)) {
    --b->busy;
    for (pp_line* l = b->body; l; l = l->next) {
      pp_token* head = nullptr;
      pp_token** tail = &head;
      for (pp_token* t = l->tokens; t; t = t->next) {
        if (t->text || t->kind == PT_BLANK) {
          *tail = token_copy(nullptr, t);
          tail = &(*tail)->next;
        }
      }
      pending_push(line_new(nullptr, nullptr, head));
      include_stack->pending->origin = l->origin;
    }
    return;
  }
  // An open %rep is normal when a nested %rep ends, as its lines went into the outer body. At the
  // end of a macro it means that a %rep begun in its body was not closed.
  if (open_definition) {
    if (open_definition->name)
      pp_report(SEV_PANIC, "defining with name in expansion");
    else if (b->name)
      pp_report(SEV_FATAL, "`%%rep' without `%%endrep' within expansion of macro `%s'", b->name);
  }
  // The link is read before the block may be freed below.
  f->active = b->next_active;
  if (!b->name || b->detached) {
    block_macro_free(b);
  } else {
    call_state_free(b);
    b->busy = 0;
  }
  f->pending = marker->next;
  line_free(marker);
  listing_down(LIST_LEVEL_MACRO);
}
