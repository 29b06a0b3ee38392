// The tests of the %if and %elif families: true, false, or an error that
// has been reported.
#include <cstring>

#include "core/corelib.h"
#include "frontend/eval.h"
#include "preproc/internals.h"

// Decides the condition behind an %if or %elif directive. test_condition takes the tokens after
// the directive word, has test_of map the directive number to one of these kinds plus a negate
// flag, and runs the matching test function. The answer is 1, 0 or -1, and -1 travels back
// unchanged so that an error stays distinct from a false condition. The tests read the macro
// tables and the context stack but keep no state of their own between calls.
enum condition_test { T_EXPR, T_CTX, T_DEF, T_IDN, T_IDNI, T_MACRO, T_ID, T_NUM, T_STR, T_NONE };

static condition_test test_of(int d, bool* negate) {
  *negate = false;
  // A negative form sets the flag and falls into the label of its positive twin, so the case order
  // matters: %ifndef gives T_DEF with negate true, while %ifdef enters one label lower and leaves
  // it false.
  switch (d) {
    case D_IF: case D_ELIF: return T_EXPR;
    case D_IFNCTX: case D_ELIFNCTX: *negate = true; [[fallthrough]];
    case D_IFCTX: case D_ELIFCTX: return T_CTX;
    case D_IFNDEF: case D_ELIFNDEF: *negate = true; [[fallthrough]];
    case D_IFDEF: case D_ELIFDEF: return T_DEF;
    case D_IFNIDN: case D_ELIFNIDN: *negate = true; [[fallthrough]];
    case D_IFIDN: case D_ELIFIDN: return T_IDN;
    case D_IFNIDNI: case D_ELIFNIDNI: *negate = true; [[fallthrough]];
    case D_IFIDNI: case D_ELIFIDNI: return T_IDNI;
    case D_IFNMACRO: case D_ELIFNMACRO: *negate = true; [[fallthrough]];
    case D_IFMACRO: case D_ELIFMACRO: return T_MACRO;
    case D_IFNID: case D_ELIFNID: *negate = true; [[fallthrough]];
    case D_IFID: case D_ELIFID: return T_ID;
    case D_IFNNUM: case D_ELIFNNUM: *negate = true; [[fallthrough]];
    case D_IFNUM: case D_ELIFNUM: return T_NUM;
    case D_IFNSTR: case D_ELIFNSTR: *negate = true; [[fallthrough]];
    case D_IFSTR: case D_ELIFSTR: return T_STR;
    default: return T_NONE;
  }
}

static int test_expression(pp_token* tokens, const char* directive) {
  tokens = expand_line_macros(tokens);
  expr_term* v = evaluate_tokens(tokens, pp_pass | EVAL_RELATIONAL, true);
  if (!v) return -1;
  if (!vec_is_scalar(v)) {
    pp_report(SEV_ERROR, "non-constant value given to `%s'", directive);
    return -1;
  }
  // Reduced to 0 or 1 because a raw value of -1 would be taken for an error; `%if -1` is true.
  return vec_number(v) != 0;
}

static int test_context(pp_token* t, const char* directive) {
  bool matched = false;
  // Only the top context is compared, and one matching name among several is enough. With an empty
  // stack the answer is false and the operands go unchecked.
  while (context_stack && t) {
    t = skip_one_blank(t);
    if (!t) break;
    if (t->kind != PT_NAME) {
      pp_report(SEV_ERROR, "`%s' expects context identifiers", directive);
      return -1;
    }
    if (str_icmp(t->text, context_stack->name) == 0) matched = true;
    t = t->next;
  }
  return matched;
}

static int test_defined(pp_token* t, const char* directive) {
  bool defined = false;
  while (t) {
    t = skip_one_blank(t);
    if (!t || !(t->kind == PT_NAME || (t->kind == PT_PERCENT_NAME && t->text[1] == '$'))) {
      pp_report(SEV_ERROR, "`%s' expects macro identifiers", directive);
      return -1;
    }
    // Looked up as written, since expansion would replace the very name being asked about. One
    // defined name is enough, but the loop goes on so that a malformed operand after it is still
    // reported.
    if (line_macro_lookup(nullptr, t->text, 0, nullptr, true)) defined = true;
    t = t->next;
  }
  return defined;
}

// Walks both sides of the comma in step, t on the left and tt on the right. Expansion comes before
// the split, so a comma produced by a macro counts too. Token kinds must agree whether or not
// `exact` is set.
static int test_identical(pp_token* tokens, const char* directive, bool exact) {
  tokens = expand_line_macros(tokens);
  pp_token* comma = tokens;
  while (comma && !token_is_punct(comma, ",")) comma = comma->next;
  if (!comma) {
    pp_report(SEV_ERROR, "`%s' expects two comma-separated arguments", directive);
    return -1;
  }
  pp_token* t = tokens;
  pp_token* tt = comma->next;
  bool same = true;
  // A comma reached on the right is an error even when the left side has
  // just ended, so "a,a,a" is reported rather than merely unequal.
  while (tt) {
    if (token_is_punct(tt, ",")) {
      pp_report(SEV_ERROR, "`%s': more than one comma on line", directive);
      return -1;
    }
    if (t == comma) break;
    if (t->kind == PT_BLANK) {
      t = t->next;
      continue;
    }
    if (tt->kind == PT_BLANK) {
      tt = tt->next;
      continue;
    }
    const char* a = t->text ? t->text : "";
    const char* b = tt->text ? tt->text : "";
    if (t->kind != tt->kind || (exact ? strcmp(a, b) : str_icmp(a, b)) != 0) {
      same = false;
      break;
    }
    t = t->next;
    tt = tt->next;
  }
  // Both sides must run out together: for `ab,ab cd` t stands on the comma but tt is left over, so
  // the answer is false.
  if (t != comma || tt) same = false;
  return same;
}

// The parameter range of %macro as %ifmacro reads it; errors do not end
// the test.
static int test_block_macro(pp_token* tokens, const char* directive) {
  pp_token* name = skip_one_blank(tokens);
  if (name) name = expand_name_run(name);
  if (!token_is(name, PT_NAME)) {
    pp_report(SEV_ERROR, "`%s' expects a macro name", directive);
    return -1;
  }
  // Without a count the range stays at its widest. `3` narrows it to 3-3, `2-*` leaves the upper
  // end open and `1-3` sets both ends.
  int min = 0, max = PARAMS_UNLIMITED;
  bool greedy = false;
  name->next = expand_line_macros(name->next);
  pp_token* t = skip_one_blank(name->next);
  int error = 0;
  if (!t) {
  } else if (t->kind != PT_NUMERAL) {
    pp_report(SEV_ERROR, "`%s' expects a parameter count or nothing", directive);
  } else {
    min = max = read_number(t->text, &error);
    if (error) pp_report(SEV_ERROR, "unable to parse parameter count `%s'", t->text);
  }
  if (t && token_is_punct(t->next, "-")) {
    t = t->next->next;
    if (token_is_punct(t, "*")) {
      max = PARAMS_UNLIMITED;
    } else if (!token_is(t, PT_NUMERAL)) {
      pp_report(SEV_ERROR, "`%s' expects a parameter count after `-'", directive);
    } else {
      max = read_number(t->text, &error);
      if (error) pp_report(SEV_ERROR, "unable to parse parameter count `%s'", t->text);
      if (min > max) pp_report(SEV_ERROR, "minimum parameter count exceeds maximum");
    }
  }
  if (t && token_is_punct(t->next, "+")) greedy = true;
  // True when the two ranges overlap; a `+` on either side lifts that side's upper limit. Asking
  // for 1-3 finds a macro taking 2-5, since 2 <= 3 and 1 <= 5, but asking for 0-1 does not, since
  // 2 > 1.
  for (block_macro* m = chain_find(block_macro_table, name->text); m; m = m->next)
    if (strcmp(m->name, name->text) == 0 && (m->min_params <= max || greedy) &&
        (min <= m->max_params || m->greedy))
      return 1;
  return 0;
}

// Only the first non-blank token after expansion counts, so `%ifnum 5 abc` is true. An empty
// operand is false, not an error.
static int test_kind(pp_token* tokens, int kind) {
  tokens = expand_line_macros(tokens);
  pp_token* t = tokens;
  while (t && t->kind == PT_BLANK) t = t->next;
  return t && t->kind == kind;
}

int test_condition(pp_token* after_word, int directive) {
  bool negate;
  const char* name = directive_names[directive];
  int r;
  switch (test_of(directive, &negate)) {
    case T_EXPR: r = test_expression(after_word, name); break;
    case T_CTX: r = test_context(after_word, name); break;
    case T_DEF: r = test_defined(after_word, name); break;
    case T_IDN: r = test_identical(after_word, name, true); break;
    case T_IDNI: r = test_identical(after_word, name, false); break;
    case T_MACRO: r = test_block_macro(after_word, name); break;
    case T_ID: r = test_kind(after_word, PT_NAME); break;
    case T_NUM: r = test_kind(after_word, PT_NUMERAL); break;
    case T_STR: r = test_kind(after_word, PT_QUOTED); break;
    default:
      pp_report(SEV_FATAL, "preprocessor directive `%s' not yet implemented", name);
      return -1;
  }
  // Errors must leave before the negation, because !(-1) is 0 and would turn a failed test into a
  // plain false.
  if (r < 0) return r;
  return negate ? !r : r;
}
