#include "frontend/eval.h"

#include <climits>
#include <cstring>

#include "core/corelib.h"
#include "frontend/keywords.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"
#include "core/format_interface.h"

int in_absolute = 0;
int32_t absolute_segment = NO_SEG;
int32_t absolute_offset = 0;

// Terms from this type on belong to absolute frames: they carry no
// relocation and never survive an evaluation.
static constexpr int32_t TERM_ABS_FRAME = TERM_SEGBASE + ABS_FRAME_BIT;

// Each nesting level (parenthesis or unary operator) costs a chain of stack
// frames; a bound keeps hostile input from exhausting the stack.
static constexpr int EVAL_MAX_DEPTH = 512;

// Context set by main.
static out_format* context_format = nullptr;
static symbol_lookup_fn context_lookup = nullptr;
static asm_location* context_location = nullptr;
static eval_reference_fn reference_observer = nullptr;
static symbol_external_fn context_is_external = symbol_is_external;
// Both answers come from the symbol table, which gives them in one lookup.
static bool context_own_table = false;

static void note_context() {
  context_own_table = context_lookup == symbol_value &&
                      context_is_external == symbol_is_external;
}

// State of the evaluation in progress.
static scan_fn cur_scan = nullptr;
static void* cur_scan_state = nullptr;
static token* cur_tok = nullptr;
static int* cur_flags = nullptr;
static int cur_critical = 0;  // low part only
static bool cur_relational = false;
static report_fn cur_report = nullptr;
static ea_hint* cur_hints = nullptr;
static int cur_depth = 0;
// 32 in 16/32-bit code, 64 in 64-bit code.
static int value_bits = 32;

// Vectors live in fixed-size chunks reused by every evaluation, so an
// evaluation allocates nothing once the first ones have sized the pool.  A
// vector too long for a chunk gets a block of its own, freed with the rest.
static constexpr size_t VECTOR_CHUNK_TERMS = 512;

struct vector_block {
  vector_block* next;
  expr_term* terms() { return reinterpret_cast<expr_term*>(this + 1); }
};

static vector_block* first_chunk = nullptr;
static vector_block* current_chunk = nullptr;
static size_t chunk_used = 0;  // terms
static vector_block* long_vectors = nullptr;

static vector_block* new_block(size_t terms, vector_block* next) {
  auto* block = static_cast<vector_block*>(
      mem_alloc(sizeof(vector_block) + sizeof(expr_term) * terms));
  block->next = next;
  return block;
}

static void free_blocks(vector_block* block) {
  while (block) {
    vector_block* next = block->next;
    mem_free(block);
    block = next;
  }
}

void eval_set_reference_observer(eval_reference_fn observer) {
  reference_observer = observer;
}

void eval_set_context(out_format* ofmt, symbol_lookup_fn lookup,
                      asm_location* location) {
  context_format = ofmt;
  context_lookup = lookup;
  context_location = location;
  note_context();
}

void eval_set_external_test(symbol_external_fn is_external) {
  context_is_external = is_external;
  note_context();
}

static void free_temporaries() {
  current_chunk = first_chunk;
  chunk_used = 0;
  free_blocks(long_vectors);
  long_vectors = nullptr;
}

void eval_release() {
  free_temporaries();
  free_blocks(first_chunk);
  first_chunk = nullptr;
  current_chunk = nullptr;
}

// Room for need terms when the current chunk has too little.
[[gnu::noinline]] static expr_term* new_vector_slow(size_t need) {
  expr_term* v;
  if (need > VECTOR_CHUNK_TERMS) {
    long_vectors = new_block(need, long_vectors);
    v = long_vectors->terms();
  } else {
    if (!current_chunk) {
      if (!first_chunk) first_chunk = new_block(VECTOR_CHUNK_TERMS, nullptr);
      current_chunk = first_chunk;
    } else {
      if (!current_chunk->next)
        current_chunk->next = new_block(VECTOR_CHUNK_TERMS, nullptr);
      current_chunk = current_chunk->next;
    }
    v = current_chunk->terms();
    chunk_used = need;
  }
  v[0].type = 0;
  return v;
}

// A vector of room for n terms plus the terminator, kept until the next
// evaluation.
static expr_term* new_vector(size_t n) {
  const size_t need = n + 1;
  if (!current_chunk || VECTOR_CHUNK_TERMS - chunk_used < need)
    return new_vector_slow(need);
  expr_term* v = current_chunk->terms() + chunk_used;
  chunk_used += need;
  v[0].type = 0;
  return v;
}

static size_t vector_length(const expr_term* v) {
  size_t n = 0;
  while (v[n].type) ++n;
  return n;
}

static expr_term* number_vector(int64_t value) {
  expr_term* v = new_vector(1);
  v[0] = {TERM_NUMBER, value};
  v[1].type = 0;
  return v;
}

static expr_term* unknown_vector() {
  expr_term* v = new_vector(1);
  v[0] = {TERM_UNKNOWN, 1};
  v[1].type = 0;
  return v;
}

// The term type of the base of segment s.  Segment numbers that cannot be
// represented (only reachable through wrapped arithmetic in the source) are
// treated as absolute frames, which carry no relocation.
static int32_t segbase_type(int32_t segment) {
  if (segment < 0 || segment > INT32_MAX - TERM_SEGBASE) return INT32_MAX;
  return TERM_SEGBASE + segment;
}

// {126: offset}, plus {128+segment: 1} unless segment is NO_SEG.
static expr_term* location_vector(int32_t segment, int32_t offset) {
  expr_term* v = new_vector(2);
  v[0] = {TERM_NUMBER, offset};
  if (segment == NO_SEG) {
    v[1].type = 0;
  } else {
    v[1] = {segbase_type(segment), 1};
    v[2].type = 0;
  }
  return v;
}

// Results wrap to the value width: in 16/32-bit code a value is a 32-bit
// number kept sign-extended, so every comparison sees the 32-bit result.
static int64_t wrap_value(uint64_t v) {
  return value_bits == 64 ? static_cast<int64_t>(v)
                          : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v)));
}

static int64_t wrap_mul(int64_t a, int64_t b) {
  return wrap_value(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

static int64_t wrap_add(int64_t a, int64_t b) {
  return wrap_value(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Multiplies every term by factor and drops the absolute-frame terms.
// affect_hints: a multiplied make-base register is no base any more.
static expr_term* scale_vector(const expr_term* v, int64_t factor,
                               bool affect_hints) {
  expr_term* r = new_vector(vector_length(v));
  size_t n = 0;
  for (; v->type && v->type < TERM_ABS_FRAME; ++v) {
    r[n++] = {v->type, wrap_mul(v->value, factor)};
    if (affect_hints && cur_hints && cur_hints->kind == 1 &&
        v->type == cur_hints->base)
      cur_hints->kind = 2;
  }
  r[n].type = 0;
  return r;
}

static expr_term* add_vectors(const expr_term* p, const expr_term* q) {
  bool preserve = vec_is_number(p) || vec_is_number(q);
  expr_term* r = new_vector(vector_length(p) + vector_length(q));
  size_t n = 0;
  while (p->type && q->type && p->type < TERM_ABS_FRAME &&
         q->type < TERM_ABS_FRAME) {
    int32_t last;
    if (p->type > q->type) {
      r[n++] = *q;
      last = q++->type;
    } else if (p->type < q->type) {
      r[n++] = *p;
      last = p++->type;
    } else {
      int64_t sum = wrap_add(p->value, q->value);
      if (sum) r[n++] = {p->type, sum};
      last = p->type;
      ++p;
      ++q;
    }
    if (last == TERM_UNKNOWN) {
      r[n].type = 0;
      return r;
    }
  }
  for (; p->type && (preserve || p->type < TERM_ABS_FRAME); ++p) r[n++] = *p;
  for (; q->type && (preserve || q->type < TERM_ABS_FRAME); ++q) r[n++] = *q;
  r[n].type = 0;
  return r;
}

// ---------------------------------------------------------------------------
// Vector tests and readers

static const expr_term* skip_zero(const expr_term* v) {
  while (v->type && !v->value) ++v;
  return v;
}

int vec_is_scalar(const expr_term* v) {
  v = skip_zero(v);
  if (!v->type) return 1;
  if (v->type != TERM_NUMBER) return 0;
  v = skip_zero(v + 1);
  return !v->type || v->type >= TERM_ABS_FRAME;
}

int vec_is_number(const expr_term* v) {
  v = skip_zero(v);
  if (!v->type) return 1;
  if (v->type != TERM_NUMBER) return 0;
  return !skip_zero(v + 1)->type;
}

int vec_is_relocatable(const expr_term* v) {
  v = skip_zero(v);
  if (v->type && v->type < TERM_NUMBER) return 0;  // register or unknown
  if (v->type == TERM_NUMBER) v = skip_zero(v + 1);
  if (v->type == TERM_WRT) v = skip_zero(v + 1);
  if (v->type >= TERM_SEGBASE) {
    if (v->value != 1) return 0;
    v = skip_zero(v + 1);
  }
  return !v->type;
}

int vec_has_unknown(const expr_term* v) {
  while (v->type && v->type < TERM_UNKNOWN) ++v;
  return v->type == TERM_UNKNOWN;
}

int vec_is_unknown(const expr_term* v) {
  return skip_zero(v)->type == TERM_UNKNOWN;
}

int64_t vec_number(const expr_term* v) {
  v = skip_zero(v);
  return v->type == TERM_NUMBER ? v->value : 0;
}

int32_t vec_segment(const expr_term* v) {
  while (v->type && (v->type == TERM_WRT || !v->value)) ++v;
  if (v->type == TERM_NUMBER) {
    ++v;
    while (v->type && (v->type == TERM_WRT || !v->value)) ++v;
  }
  // Only a segment-base term names a segment; anything else (a register or
  // an unknown in a vector that is not relocatable) has none.
  if (v->type < TERM_SEGBASE) return NO_SEG;
  return v->type - TERM_SEGBASE;
}

int32_t vec_wrt(const expr_term* v) {
  while (v->type && v->type <= TERM_NUMBER) ++v;
  return v->type == TERM_WRT ? v->value : NO_SEG;
}

// ---------------------------------------------------------------------------
// The grammar

static int advance() { return cur_scan(cur_scan_state, cur_tok); }

static expr_term* parse_top();
static expr_term* parse_unary();

static bool scalar_or_unknown(const expr_term* v) {
  return vec_is_scalar(v) || vec_is_unknown(v);
}

// Operands of the logical and bitwise operators: a failed check is reported
// but the result is still built from the numbers.
static void check_scalars(const expr_term* a, const expr_term* b,
                          const char* op_text) {
  if (!scalar_or_unknown(a) || !scalar_or_unknown(b))
    cur_report(SEV_ERROR, "`%s' operator may only be applied to scalar values",
               op_text);
}

enum class bin_op { log_or, log_xor, log_and, bit_or, bit_xor, bit_and };

static expr_term* logical_result(const expr_term* a, const expr_term* b,
                                 bin_op op) {
  const char* text = op == bin_op::log_or || op == bin_op::bit_or     ? "|"
                     : op == bin_op::log_xor || op == bin_op::bit_xor ? "^"
                                                                      : "&";
  check_scalars(a, b, text);
  if (vec_is_unknown(a) || vec_is_unknown(b)) return unknown_vector();
  int64_t x = vec_number(a), y = vec_number(b);
  switch (op) {
    case bin_op::log_or: return number_vector(x || y);
    case bin_op::log_xor: return number_vector(!x != !y);
    case bin_op::log_and: return number_vector(x && y);
    case bin_op::bit_or: return number_vector(x | y);
    case bin_op::bit_xor: return number_vector(x ^ y);
    case bin_op::bit_and: return number_vector(x & y);
  }
  return nullptr;
}

// Each level takes its leftmost unary operand already parsed, so that
// parse_top can read one operand and, when no operator follows (the usual
// case), return it without descending through every level.
template <expr_term* (*operand_from)(expr_term*)>
static expr_term* from_unary() {
  expr_term* first = parse_unary();
  return first ? operand_from(first) : nullptr;
}

// One left-associative level with a single operator token.  The operand
// parser is a template argument so that the levels inline into each other.
template <expr_term* (*operand_from)(expr_term*)>
static expr_term* binary_level(expr_term* first, int op_token, bin_op op) {
  expr_term* left = operand_from(first);
  if (!left) return nullptr;
  while (cur_tok->type == op_token) {
    advance();
    expr_term* right = from_unary<operand_from>();
    if (!right) return nullptr;
    left = logical_result(left, right, op);
  }
  return left;
}

static expr_term* multiplicative_from(expr_term* first) {
  expr_term* left = first;
  for (;;) {
    int op = cur_tok->type;
    if (op != '*' && op != '/' && op != '%' && op != TK_SDIV && op != TK_SMOD)
      return left;
    advance();
    expr_term* right = parse_unary();
    if (!right) return nullptr;

    if (op != '*') {
      if (!scalar_or_unknown(left) || !scalar_or_unknown(right)) {
        cur_report(SEV_ERROR,
                   "division operator may only be applied to scalar values");
        return nullptr;
      }
      if (!vec_has_unknown(right) && vec_number(right) == 0) {
        cur_report(SEV_ERROR, "division by zero");
        return nullptr;
      }
    }

    if (op == '*') {
      if (vec_is_scalar(left)) {
        left = scale_vector(right, vec_number(left), true);
      } else if (vec_is_scalar(right)) {
        left = scale_vector(left, vec_number(right), true);
      } else if (vec_is_unknown(left) && vec_is_unknown(right)) {
        left = unknown_vector();
      } else {
        cur_report(SEV_ERROR, "unable to multiply two non-scalar objects");
        return nullptr;
      }
      continue;
    }

    int64_t x = vec_number(left), y = vec_number(right);
    // A zero divisor gets this far only when it still holds an unknown term
    // (0*foo): its value is settled in a later pass, where foo is known.
    if (vec_is_unknown(left) || vec_is_unknown(right) || y == 0) {
      left = unknown_vector();
      continue;
    }
    // Unsigned operators see the width's unsigned value.
    const uint64_t mask = value_bits == 64 ? ~0ull : 0xFFFFFFFFull;
    const uint64_t ux = static_cast<uint64_t>(x) & mask, uy = static_cast<uint64_t>(y) & mask;
    const int64_t lowest = value_bits == 64 ? INT64_MIN : INT32_MIN;
    int64_t result;
    if (op == '/') {
      result = wrap_value(ux / uy);
    } else if (op == '%') {
      result = wrap_value(ux % uy);
    } else if (x == lowest && y == -1) {
      // The true quotient does not fit: wrap it as the machine's
      // arithmetic would, with an exact remainder of 0.
      result = op == TK_SDIV ? lowest : 0;
    } else {
      result = op == TK_SDIV ? x / y : x % y;
    }
    left = number_vector(result);
  }
}

static expr_term* additive_from(expr_term* first) {
  expr_term* left = multiplicative_from(first);
  if (!left) return nullptr;
  while (cur_tok->type == '+' || cur_tok->type == '-') {
    bool subtract = cur_tok->type == '-';
    advance();
    expr_term* right = from_unary<multiplicative_from>();
    if (!right) return nullptr;
    if (subtract) right = scale_vector(right, -1, false);
    left = add_vectors(left, right);
  }
  return left;
}

static expr_term* shift_from(expr_term* first) {
  expr_term* left = additive_from(first);
  if (!left) return nullptr;
  while (cur_tok->type == TK_SHL || cur_tok->type == TK_SHR) {
    bool right_shift = cur_tok->type == TK_SHR;
    advance();
    expr_term* right = from_unary<additive_from>();
    if (!right) return nullptr;
    if (!scalar_or_unknown(left) || !scalar_or_unknown(right)) {
      cur_report(SEV_ERROR, "shift operator may only be applied to scalar values");
    } else if (vec_is_unknown(left) || vec_is_unknown(right)) {
      left = unknown_vector();
    } else {
      const int64_t number = vec_number(left);
      const unsigned count = static_cast<unsigned>(vec_number(right)) & (value_bits - 1u);
      if (value_bits == 64) {
        const uint64_t value = static_cast<uint64_t>(number);
        left = number_vector(static_cast<int64_t>(right_shift ? value >> count : value << count));
      } else {
        const uint32_t value = static_cast<uint32_t>(number);
        left = number_vector(wrap_value(right_shift ? value >> count : value << count));
      }
    }
  }
  return left;
}

static expr_term* bit_and_from(expr_term* first) {
  return binary_level<shift_from>(first, '&', bin_op::bit_and);
}
static expr_term* bit_xor_from(expr_term* first) {
  return binary_level<bit_and_from>(first, '^', bin_op::bit_xor);
}
static expr_term* bit_or_from(expr_term* first) {
  return binary_level<bit_xor_from>(first, '|', bin_op::bit_or);
}

static expr_term* comparison_from(expr_term* first) {
  expr_term* left = bit_or_from(first);
  if (!left) return nullptr;
  for (;;) {
    int op = cur_tok->type;
    const char* text;
    switch (op) {
      case '=': text = "="; break;
      case TK_NE: text = "<>"; break;
      case '<': text = "<"; break;
      case TK_LE: text = "<="; break;
      case '>': text = ">"; break;
      case TK_GE: text = ">="; break;
      default: return left;
    }
    advance();
    expr_term* right = from_unary<bit_or_from>();
    if (!right) return nullptr;
    expr_term* d = add_vectors(left, scale_vector(right, -1, false));
    if (vec_has_unknown(d)) {
      left = unknown_vector();
      continue;
    }
    int truth;
    if (op == '=' || op == TK_NE) {
      bool equal = vec_is_number(d) && vec_number(d) == 0;
      truth = (op == '=') == equal;
    } else if (!vec_is_number(d)) {
      cur_report(SEV_ERROR, "`%s': operands differ by a non-scalar", text);
      truth = 0;
    } else {
      int64_t diff = vec_number(d);
      switch (op) {
        case '<': truth = diff < 0; break;
        case TK_LE: truth = diff <= 0; break;
        case '>': truth = diff > 0; break;
        default: truth = diff >= 0; break;
      }
    }
    left = number_vector(truth);
  }
}

static expr_term* log_and_from(expr_term* first) {
  return binary_level<comparison_from>(first, TK_LOG_AND, bin_op::log_and);
}
static expr_term* log_xor_from(expr_term* first) {
  return binary_level<log_and_from>(first, TK_LOG_XOR, bin_op::log_xor);
}
static expr_term* log_or_from(expr_term* first) {
  return binary_level<log_xor_from>(first, TK_LOG_OR, bin_op::log_or);
}

// True for every token some binary level acts on.
static bool is_binary_operator(int type) {
  switch (type) {
    case '*': case '/': case '%': case TK_SDIV: case TK_SMOD:
    case '+': case '-': case TK_SHL: case TK_SHR:
    case '&': case '^': case '|':
    case '=': case TK_NE: case '<': case TK_LE: case '>': case TK_GE:
    case TK_LOG_AND: case TK_LOG_XOR: case TK_LOG_OR:
      return true;
    default:
      return false;
  }
}

static expr_term* parse_top() {
  expr_term* first = parse_unary();
  if (!first || !is_binary_operator(cur_tok->type)) return first;
  return cur_relational ? log_or_from(first) : bit_or_from(first);
}

static expr_term* segment_of(const expr_term* x) {
  if (vec_has_unknown(x)) return unknown_vector();
  int32_t segment = vec_is_relocatable(x) ? vec_segment(x) : NO_SEG;
  if (segment == NO_SEG) {
    cur_report(SEV_ERROR, "cannot apply SEG to a non-relocatable value");
    return nullptr;
  }
  if (segment & ABS_FRAME_BIT) return number_vector(segment & ~ABS_FRAME_BIT);
  if (segment & 1) {
    cur_report(SEV_ERROR,
               "SEG applied to something which is already a segment base");
    return nullptr;
  }
  int32_t base = context_format ? context_format->fmt_base_segment(segment + 1)
                                : NO_SEG;
  if (base < 0) return unknown_vector();
  expr_term* v = new_vector(1);
  v[0] = {segbase_type(base), 1};
  v[1].type = 0;
  return v;
}

// A first-pass lookup waits on a cache miss in the symbol index.  A list
// such as `dd a, b, c' names the next one right behind: its place is
// fetched while this one is worked on.  Only a hint: a word that is no
// name, or not the one the scanner reads, costs a wasted fetch.
struct name_chars {
  bool in[256] = {};
  constexpr name_chars() {
    for (int c = 0; c < 256; ++c)
      in[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '?';
  }
};
static constexpr name_chars next_name_chars;

static void prefetch_next_name() {
  const char* p = line_scan_pos;
  while (*p == ' ') ++p;
  if (*p != ',') return;
  do ++p; while (*p == ' ' || *p == '\t');
  const char* start = p;
  while (next_name_chars.in[static_cast<unsigned char>(*p)]) ++p;
  if (p != start && static_cast<unsigned char>(*start - '0') >= 10)
    symbol_prefetch(start, static_cast<size_t>(p - start));
}

static bool location_known() {
  return context_location && context_location->known;
}

static expr_term* parse_primary() {
  token* tok = cur_tok;
  expr_term* v;
  switch (tok->type) {
    case '(':
      advance();
      v = parse_top();
      if (!v) return nullptr;
      if (cur_tok->type != ')') {
        cur_report(SEV_ERROR, "expecting `)'");
        return nullptr;
      }
      advance();
      return v;

    case TK_NUMBER:
      v = number_vector(wrap_value(static_cast<uint64_t>(tok->value)));
      break;

    case TK_REGISTER:
      if (tok->value >= LONG_OPERAND_FIRST && register_name(tok->value)) {
        // 64-bit mode registers that are never a base or an index.
        cur_report(SEV_ERROR, "register `%s' cannot take part in an expression",
                   register_name(tok->value));
        return nullptr;
      }
      if (tok->value < 1 || tok->value >= TERM_UNKNOWN) {
        cur_report(SEV_ERROR, "expression syntax error");
        return nullptr;
      }
      v = new_vector(1);
      v[0] = {static_cast<int32_t>(tok->value), 1};
      v[1].type = 0;
      if (cur_hints && cur_hints->kind == 0) {
        cur_hints->base = tok->value;
        cur_hints->kind = 1;
      }
      break;

    case TK_HERE:
    case TK_SECTION_START:
    case TK_NAME:
      if (!location_known()) {
        cur_report(SEV_ERROR, "%s not supported in preprocess-only mode",
                   tok->type == TK_NAME ? "symbol references"
                   : tok->type == TK_HERE ? "`$'"
                                          : "`$$'");
        v = unknown_vector();
      } else if (tok->type != TK_NAME) {
        int32_t segment = in_absolute ? absolute_segment : context_location->segment;
        int32_t offset = in_absolute ? absolute_offset : context_location->offset;
        v = location_vector(segment, tok->type == TK_HERE ? offset : 0);
        if (reference_observer && tok->type == TK_HERE)
          reference_observer(EVAL_REF_HERE, nullptr, 1, cur_flags);
      } else {
        const char* name = tok->text ? tok->text : "";
        int32_t segment = NO_SEG, offset = 0;
        // Only a reference with a flag word asks whether the name is
        // external.
        int external = 0;
        if (context_own_table && cur_scan == line_scan && line_scan_pos &&
            symbol_prefetch_pays())
          prefetch_next_name();
        bool both = context_own_table && cur_flags;
        bool found = both ? symbol_reference(name, &segment, &offset, &external)
                          : context_lookup && context_lookup(name, &segment, &offset);
        if (reference_observer)
          reference_observer(EVAL_REF_NAME, name, found, cur_flags);
        if (found) {
          v = location_vector(segment, offset);
        } else if (cur_critical == 2) {
          cur_report(SEV_ERROR, "symbol `%s' undefined", name);
          return nullptr;
        } else if (cur_critical == 1) {
          cur_report(SEV_ERROR, "symbol `%s' not defined before use", name);
          return nullptr;
        } else {
          if (cur_flags) *cur_flags |= EVAL_FLAG_FORWARD;
          v = unknown_vector();
        }
        if (both ? external
                 : cur_flags && context_is_external && context_is_external(name))
          *cur_flags |= EVAL_FLAG_EXTERNAL;
      }
      break;

    default:
      cur_report(SEV_ERROR, "expression syntax error");
      return nullptr;
  }
  advance();
  return v;
}

static expr_term* parse_unary_nested() {
  switch (cur_tok->type) {
    case '-': {
      advance();
      expr_term* x = parse_unary();
      return x ? scale_vector(x, -1, false) : nullptr;
    }
    case '+':
      advance();
      return parse_unary();
    case '~': {
      advance();
      expr_term* x = parse_unary();
      if (!x) return nullptr;
      if (vec_is_unknown(x)) return unknown_vector();
      if (!vec_is_scalar(x)) {
        cur_report(SEV_ERROR, "`~' operator may only be applied to scalar values");
        return nullptr;
      }
      return number_vector(wrap_value(~static_cast<uint64_t>(vec_number(x))));
    }
    case TK_SEG: {
      advance();
      expr_term* x = parse_unary();
      if (!x) return nullptr;
      x = segment_of(x);
      if (!x) return nullptr;
      if (vec_has_unknown(x) && cur_critical) {
        cur_report(SEV_ERROR, "unable to determine segment base");
        return nullptr;
      }
      return x;
    }
    default:
      return parse_primary();
  }
}

static expr_term* parse_unary() {
  if (cur_depth >= EVAL_MAX_DEPTH) {
    cur_report(SEV_ERROR, "expression too deeply nested");
    return nullptr;
  }
  ++cur_depth;
  expr_term* v = parse_unary_nested();
  --cur_depth;
  return v;
}

static expr_term* evaluate_outer() {
  if (cur_tok->type == TK_NONE) advance();
  expr_term* e = parse_top();
  if (!e) return nullptr;

  expr_term* target = nullptr;
  if (cur_tok->type == TK_WRT) {
    advance();
    target = parse_unary();
    if (!target) return nullptr;
  }

  // Scaling by one only cuts the vector at its first absolute-frame term;
  // a vector without one is already the result.
  const expr_term* end = e;
  while (end->type && end->type < TERM_ABS_FRAME) ++end;
  if (end->type) e = scale_vector(e, 1, false);
  if (!target) return e;

  expr_term* w;
  if (vec_is_unknown(target)) {
    w = unknown_vector();
  } else {
    if (!vec_is_relocatable(target)) {
      cur_report(SEV_ERROR, "invalid right-hand operand to WRT");
      return nullptr;
    }
    int32_t segment = vec_segment(target);
    if (segment == NO_SEG) {
      segment = vec_number(target) | ABS_FRAME_BIT;
    } else if (!(segment & ABS_FRAME_BIT) && !(segment & 1) && cur_critical) {
      cur_report(SEV_ERROR, "invalid right-hand operand to WRT");
      return nullptr;
    }
    w = new_vector(1);
    w[0] = {TERM_WRT, segment};
    w[1].type = 0;
  }
  return add_vectors(e, w);
}

void eval_set_value_bits(int bits) { value_bits = bits == 64 ? 64 : 32; }
int eval_value_bits() { return value_bits; }

expr_term* expr_evaluate(scan_fn scan, void* scan_state, token* tok,
                         int* forward_ref_out, int critical, report_fn report,
                         ea_hint* hints) {
  free_temporaries();
  if (hints) hints->kind = 0;

  cur_scan = scan;
  cur_scan_state = scan_state;
  cur_tok = tok;
  cur_flags = forward_ref_out;
  cur_relational = (critical & EVAL_RELATIONAL) != 0;
  cur_critical = critical & ~EVAL_RELATIONAL;
  cur_report = report;
  cur_hints = hints;
  cur_depth = 0;

  return evaluate_outer();
}
