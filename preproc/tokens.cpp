// Preprocessor tokens: the recycling pool, the tokeniser, re-joining token
// lists into text, and the token supplier handed to the evaluator.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/corelib.h"
#include "preproc/internals.h"

// ---------------------------------------------------------------------------
// Pool: tokens come in blocks of 4096 and go back to the front of a free
// list, so steady-state tokenising does not touch the allocator.  A new
// block is handed out in order rather than threaded onto the free list
// first: threading would touch all of its pages at once, which is most of
// the page faults of a small run.

inline constexpr int TOKENS_PER_BLOCK = 4096;

struct token_block {
  token_block* next;
  pp_token tokens[TOKENS_PER_BLOCK];
};

static token_block* token_blocks = nullptr;
static pp_token* free_tokens = nullptr;
static int block_unused = 0;  // tokens at the end of the newest block never handed out

static inline pp_token* token_take() {
  pp_token* t;
  if (free_tokens) {
    t = free_tokens;
    free_tokens = t->next;
  } else {
    if (!block_unused) {
      auto* block = static_cast<token_block*>(mem_alloc(sizeof(token_block)));
      block->next = token_blocks;
      token_blocks = block;
      block_unused = TOKENS_PER_BLOCK;
    }
    t = &token_blocks->tokens[TOKENS_PER_BLOCK - block_unused--];
  }
  t->text = nullptr;
  t->len = 0;
  t->cap = 0;
  t->macro = nullptr;
  return t;
}

static void text_release(pp_token* t) {
  if (t->text && t->text != t->inline_text) mem_free(t->text);
  t->text = nullptr;
  t->len = 0;
  t->cap = 0;
}

void token_set_text(pp_token* t, const char* text, size_t length) {
  char* old = (t->text && t->text != t->inline_text) ? t->text : nullptr;
  char* dest;
  int cap = 0;
  if (length < TOKEN_INLINE_TEXT) {
    dest = t->inline_text;
  } else {
    cap = static_cast<int>(length + 1);
    dest = static_cast<char*>(mem_alloc(cap));
  }
  // text may point into the token's own inline buffer.
  memmove(dest, text, length);
  dest[length] = '\0';
  t->text = dest;
  t->len = static_cast<int>(length);
  t->cap = cap;
  if (old) mem_free(old);
}

// A fresh token's text: no old text to release, no overlap possible.
static inline void text_init(pp_token* t, const char* text, size_t length) {
  char* dest = t->inline_text;
  if (length >= TOKEN_INLINE_TEXT) {
    t->cap = static_cast<int>(length + 1);
    dest = static_cast<char*>(mem_alloc(length + 1));
  }
  memcpy(dest, text, length);
  dest[length] = '\0';
  t->text = dest;
  t->len = static_cast<int>(length);
}

void token_append_text(pp_token* t, const char* text, size_t length) {
  if (!t->text) {
    token_set_text(t, text, length);
    return;
  }
  size_t total = static_cast<size_t>(t->len) + length;
  if (t->text == t->inline_text && total < TOKEN_INLINE_TEXT) {
    memcpy(t->inline_text + t->len, text, length);
  } else if (t->text != t->inline_text && total < static_cast<size_t>(t->cap)) {
    memcpy(t->text + t->len, text, length);
  } else {
    // Doubling: a name pasted from many pieces stays linear to build.
    size_t cap = total + 1;
    if (t->cap && cap < static_cast<size_t>(t->cap) * 2) cap = static_cast<size_t>(t->cap) * 2;
    char* dest = static_cast<char*>(mem_alloc(cap));
    memcpy(dest, t->text, t->len);
    memcpy(dest + t->len, text, length);
    if (t->text != t->inline_text) mem_free(t->text);
    t->text = dest;
    t->cap = static_cast<int>(cap);
  }
  t->len = static_cast<int>(total);
  t->text[total] = '\0';
}

pp_token* token_new(pp_token* next, int kind, const char* text, size_t length) {
  pp_token* t = token_take();
  t->next = next;
  t->kind = kind;
  if (kind != PT_BLANK && text) text_init(t, text, length ? length : strlen(text));
  return t;
}

pp_token* token_copy(pp_token* next, const pp_token* from) {
  pp_token* t = token_take();
  t->next = next;
  t->kind = from->kind;
  if (from->text) text_init(t, from->text, from->len);
  return t;
}

pp_token* token_free(pp_token* t) {
  pp_token* next = t->next;
  text_release(t);
  t->next = free_tokens;
  free_tokens = t;
  return next;
}

void token_list_free(pp_token* list) {
  while (list) list = token_free(list);
}

void token_move(pp_token* dst, pp_token* src) {
  text_release(dst);
  dst->kind = src->kind;
  dst->macro = src->macro;
  if (src->text) {
    if (src->text == src->inline_text) {
      memcpy(dst->inline_text, src->inline_text, src->len + 1);
      dst->text = dst->inline_text;
    } else {
      dst->text = src->text;
      dst->cap = src->cap;
    }
    dst->len = src->len;
  }
  src->text = nullptr;
  src->len = 0;
  src->cap = 0;
}

pp_token* token_list_copy(const pp_token* list) {
  pp_token* head = nullptr;
  pp_token** tail = &head;
  for (; list; list = list->next) {
    *tail = token_copy(nullptr, list);
    tail = &(*tail)->next;
  }
  return head;
}

void token_blocks_release() {
  while (token_blocks) {
    token_block* next = token_blocks->next;
    mem_free(token_blocks);
    token_blocks = next;
  }
  free_tokens = nullptr;
  block_unused = 0;
}

// ---------------------------------------------------------------------------
// Character classes (ASCII only: bytes 0x80-0xFF belong to none)

// C_BLANK is C_SPACE but the newline, which ends a plain line read in place.
enum : unsigned char {
  C_START = 1,
  C_IDENT = 2,
  C_DIGIT = 4,
  C_SPACE = 8,
  C_ALNUM = 16,
  C_BLANK = 32,
};

static const struct char_classes {
  unsigned char bits[256] = {};
  constexpr char_classes() {
    for (int c = 'a'; c <= 'z'; ++c) bits[c] = C_START | C_IDENT | C_ALNUM;
    for (int c = 'A'; c <= 'Z'; ++c) bits[c] = C_START | C_IDENT | C_ALNUM;
    for (int c = '0'; c <= '9'; ++c) bits[c] = C_IDENT | C_DIGIT | C_ALNUM;
    // C_ALNUM marks what continues a numeral: '_' separates digit groups.
    bits[static_cast<unsigned char>('_')] = C_START | C_IDENT | C_ALNUM;
    for (char c : {'.', '?', '@'}) bits[static_cast<unsigned char>(c)] = C_START | C_IDENT;
    for (char c : {'$', '#', '~'}) bits[static_cast<unsigned char>(c)] = C_IDENT;
    for (char c : {' ', '\t', '\v', '\f', '\r'}) bits[static_cast<unsigned char>(c)] = C_SPACE | C_BLANK;
    bits[static_cast<unsigned char>('\n')] = C_SPACE;
  }
} classes;

static inline bool has(char c, unsigned char bit) {
  return classes.bits[static_cast<unsigned char>(c)] & bit;
}

// ---------------------------------------------------------------------------
// Tokeniser

pp_token* tokenise_line(const char* text) {
  pp_token* head = nullptr;
  pp_token** tail = &head;
  const char* p = text;
  while (*p) {
    const char* q = p;
    int kind;
    char c = *p;
    if (c == '%' && (has(p[1], C_DIGIT) ||
                     ((p[1] == '-' || p[1] == '+') && has(p[2], C_DIGIT)) ||
                     (p[1] == '+' && (has(p[2], C_SPACE) || !p[2])))) {
      q = p + 2;
      while (has(*q, C_DIGIT)) ++q;
      kind = PT_PERCENT_NAME;
    } else if (c == '%' && p[1] == '{') {
      const char* start = p + 2;
      q = start;
      while (*q && *q != '}') ++q;
      // "%" plus the braced text, the braces dropped.
      pp_token* t = token_new(nullptr, PT_PERCENT_NAME, "%", 1);
      token_append_text(t, start, q - start);
      if (*q == '}') ++q;
      *tail = t;
      tail = &t->next;
      p = q;
      continue;
    } else if (c == '%' && (has(p[1], C_IDENT) ||
                            ((p[1] == '!' || p[1] == '%') && has(p[2], C_IDENT)))) {
      q = p + 2;
      while (has(*q, C_IDENT)) ++q;
      kind = PT_PERCENT_NAME;
    } else if (c == '%') {
      q = p + (p[1] == '%' ? 2 : 1);
      kind = PT_PUNCT;
    } else if (has(c, C_START) || (c == '$' && has(p[1], C_START))) {
      q = p + 1;
      while (has(*q, C_IDENT)) ++q;
      kind = PT_NAME;
    } else if (c == '\'' || c == '"') {
      q = p + 1;
      while (*q && *q != c) ++q;
      if (*q)
        ++q;
      else
        pp_report(SEV_WARNING, "unterminated string");
      kind = PT_QUOTED;
    } else if (has(c, C_DIGIT) || c == '$') {
      q = p + 1;
      while (has(*q, C_ALNUM)) ++q;
      kind = PT_NUMERAL;
    } else if (has(c, C_SPACE)) {
      q = p + 1;
      while (has(*q, C_SPACE)) ++q;
      if (!*q || *q == ';') break;  // trailing blanks go with the comment
      kind = PT_BLANK;
    } else if (c == ';') {
      break;
    } else {
      q = p + 1;
      char d = p[1];
      if ((c == '>' && (d == '>' || d == '=')) || (c == '<' && (d == '<' || d == '=' || d == '>')) ||
          (c == '/' && d == '/') || (c == '=' && d == '=') || (c == '!' && d == '=') ||
          (c == '&' && d == '&') || (c == '|' && d == '|') || (c == '^' && d == '^'))
        q = p + 2;
      kind = PT_PUNCT;
    }
    pp_token* t = token_new(nullptr, kind, p, q - p);
    *tail = t;
    tail = &t->next;
    p = q;
  }
  return head;
}

// ---------------------------------------------------------------------------
// Plain lines

// The line handed out last: the line source owns it until the next line.
static char* line_text = nullptr;
static size_t line_text_size = 0;
static std::string joined_text;

static char* line_text_room(size_t size) {
  if (size > line_text_size) {
    size_t grown = line_text_size ? line_text_size * 2 : 256;
    line_text_size = grown > size ? grown : size;
    mem_free(line_text);
    line_text = static_cast<char*>(mem_alloc(line_text_size));
  }
  return line_text;
}

void line_texts_release() {
  mem_free(line_text);
  line_text = nullptr;
  line_text_size = 0;
  std::string().swap(joined_text);
}

// What each byte means to the plain-line join: one table load and one
// switch per token instead of a chain of class tests.  The blanks and the
// end come last, so that a kind below J_SPACE is neither.
enum : unsigned char {
  J_PUNCT,   // a token of its own (or the first byte of a two-byte one)
  J_NAME,    // starts a name
  J_DOLLAR,  // starts a name when a name's first byte follows, else a numeral
  J_DIGIT,   // starts a numeral
  J_QUOTE,
  J_PERCENT,
  J_SPACE,  // ' ', the usual blank
  J_BLANK,  // the other blanks
  J_END,    // NUL, newline, comment
};

static const struct join_kinds {
  unsigned char kind[256] = {};
  constexpr join_kinds() {
    const char_classes cls;
    for (int c = 0; c < 256; ++c) {
      unsigned char bits = cls.bits[c];
      kind[c] = (bits & C_START) ? J_NAME : (bits & C_DIGIT) ? J_DIGIT : (bits & C_BLANK) ? J_BLANK : J_PUNCT;
    }
    kind[static_cast<unsigned char>('$')] = J_DOLLAR;
    kind[static_cast<unsigned char>(' ')] = J_SPACE;
    kind[static_cast<unsigned char>('\'')] = J_QUOTE;
    kind[static_cast<unsigned char>('"')] = J_QUOTE;
    kind[0] = J_END;
    kind[static_cast<unsigned char>('\n')] = J_END;
    kind[static_cast<unsigned char>(';')] = J_END;
    kind[static_cast<unsigned char>('%')] = J_PERCENT;
  }
} join_kinds_table;

static inline unsigned char join_kind(char c) {
  return join_kinds_table.kind[static_cast<unsigned char>(c)];
}

// The bytes that end a string for the join: its own quote (bit 1 for ',
// bit 2 for "), and for both a '%', a newline or a NUL.
static const struct string_stops {
  unsigned char bits[256] = {};
  constexpr string_stops() {
    bits[static_cast<unsigned char>('\'')] = 1;
    bits[static_cast<unsigned char>('"')] = 2;
    bits[static_cast<unsigned char>('%')] = 3;
    bits[static_cast<unsigned char>('\n')] = 3;
    bits[0] = 3;
  }
} string_stops_table;

#if defined(__SSE2__)
// Sixteen bytes at a time, the scan of a line without call forms stops only
// where the byte-at-a-time loop has something to do.  Both need the 16
// bytes at p and the one after them in the text; the bytes before p are
// part of the line (see the loop).

static inline __m128i bytes_equal(__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }

static inline __m128i bytes_within(__m128i x, char lo, char hi) {
  __m128i d = _mm_sub_epi8(x, _mm_set1_epi8(lo));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(hi - lo))), d);
}

static inline unsigned byte_mask(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

// Bit i: byte p[i] needs a look of its own.  Those are the bytes whose kind
// is not J_PUNCT or J_DIGIT, except a ' ' that neither a blank nor the end
// follows (copied as it is) and a letter or '_' that continues a numeral
// (any name is read whole by the loop, so a letter after a letter, a digit
// or '_' here lies in a numeral).  '.', '?' and '@' end a numeral.
static inline unsigned join_stops(const char* p) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i controls = bytes_within(x, '\t', '\r');  // the other blanks and the newline
  __m128i letters = _mm_or_si128(bytes_within(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z'),
                                 bytes_equal(x, '_'));
  __m128i alnum = _mm_or_si128(letters, bytes_within(x, '0', '9'));
  __m128i ends = _mm_or_si128(_mm_or_si128(controls, bytes_equal(x, 0)), bytes_equal(x, ';'));
  __m128i space = bytes_equal(x, ' ');
  __m128i others = _mm_or_si128(_mm_or_si128(bytes_equal(x, '.'), bytes_equal(x, '?')),
                                _mm_or_si128(bytes_equal(x, '@'), bytes_equal(x, '$')));
  others = _mm_or_si128(others, _mm_or_si128(_mm_or_si128(bytes_equal(x, '\''), bytes_equal(x, '"')),
                                             bytes_equal(x, '%')));
  unsigned follows_alnum = (byte_mask(alnum) << 1) | (has(p[-1], C_ALNUM) ? 1 : 0);
  unsigned blank_or_end = byte_mask(_mm_or_si128(ends, space));
  unsigned before_blank_or_end =
      (blank_or_end >> 1) | (join_kind(p[16]) >= J_SPACE ? 1u << 15 : 0);
  return byte_mask(_mm_or_si128(ends, others)) | (byte_mask(letters) & ~follows_alnum) |
         (byte_mask(space) & before_blank_or_end);
}

// Bit i: p[i] ends a string opened with quote.
static inline unsigned string_stops(const char* p, char quote) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return byte_mask(_mm_or_si128(_mm_or_si128(bytes_equal(x, quote), bytes_equal(x, '%')),
                                _mm_or_si128(bytes_equal(x, '\n'), bytes_equal(x, 0))));
}
#endif

// The join's cursor: p the next byte to read, run the first byte not yet
// copied, w where the copy goes on, end the end of the text that may be
// read (the line's newline or NUL comes before it; 16-byte reads stay
// before it).
struct plain_join {
  const char* p;
  const char* run;
  char* w;
  const char* end;
  const char* line_end;  // the line's own text ends here

  // Past a string starting at p; false when the string does not end on
  // the line or holds a '%'.
  bool skip_string() {
    char quote = *p;
    unsigned char mask = quote == '\'' ? 1 : 2;
    const char* q = p + 1;
#if defined(__SSE2__)
    for (; end - q > 16; q += 16)
      if (unsigned stops = string_stops(q, quote)) {
        q += std::countr_zero(stops);
        goto found;
      }
#endif
    while (!(string_stops_table.bits[static_cast<unsigned char>(*q)] & mask)) ++q;
#if defined(__SSE2__)
  found:
#endif
    if (*q != quote) return false;
    p = q + 1;
    return true;
  }

  // Past a blank run starting at p, shrunk to one space; false when only
  // the line's end follows it (p is then left on the run, which is dropped).
  bool skip_blanks() {
    const char* blank = p;
    char c = *p;
    // Indentation and column padding come as runs of spaces, taken sixteen
    // (or eight) at a time.
#if defined(__SSE2__)
    while (end - p >= 16) {
      unsigned others = ~byte_mask(bytes_equal(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ' ')) & 0xFFFF;
      if (others) {
        p += std::countr_zero(others);
        break;
      }
      p += 16;
    }
#else
    uint64_t eight;
    while (end - p >= 8 && (memcpy(&eight, p, 8), eight == 0x2020202020202020u)) p += 8;
#endif
    while (join_kind(*p) == J_SPACE || join_kind(*p) == J_BLANK) ++p;
    if (join_kind(*p) == J_END) {
      p = blank;
      return false;
    }
    if (c != ' ' || p - blank != 1) {
      copy_to(blank);
      *w++ = ' ';
      run = p;
    }
    return true;
  }

  // Past a name starting at p (a '$' before it included).
  std::string_view take_name() {
    const char* start = p;
    do ++p;
    while (has(*p, C_IDENT));
    return std::string_view(start, p - start);
  }

  void skip_numeral() {
    do ++p;
    while (has(*p, C_ALNUM));
  }

  // Copies the text from run up to upto.  A short run, the usual one, goes
  // in one 16-byte move: the buffer has 16 bytes of room past the line's
  // length, and the text is read no further than end.
  void copy_to(const char* upto) {
    size_t n = static_cast<size_t>(upto - run);
#if defined(__SSE2__)
    if (n <= 16 && end - run >= 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(run)));
    else
#endif
      memcpy(w, run, n);
    w += n;
  }

  char* finish() {
    copy_to(p);
    *w = '\0';
    return line_text;
  }
};

// What a line becomes when nothing in it is a macro: the text
// tokenise_line, the expansion and join_tokens would make of it, built
// without tokens.  Null when the full path is needed: a '%' anywhere, a
// name that has a single-line macro, a possible multi-line macro call (the
// first name, or the name after a label), or an unterminated string (which
// the full path reports).  The boundaries follow tokenise_line exactly.
// The text is copied in runs: only blank runs other than one space and the
// comment differ from the source.  A newline ends the text as a NUL does
// (a logical line holds none), so that a line can be joined where it
// lies in the source text; readable is how much text there is from text on
// (the line and what follows it), which reads may look into.
char* join_plain_line(const char* text, size_t length, size_t readable) {
  // Never longer than the line: blank runs shrink to one space, comments go
  // (and 16 bytes to spare for copy_to).
  plain_join j{text, text, line_text_room(length + 17), text + (readable > length ? readable : length),
               text + length};
  // Where the line stands in the call forms "name ...", "label name ...",
  // "label: name ...": 0 before the first token (one blank may come first),
  // 1 after the first name, 2 after it and a blank, 3 after the colon,
  // 4 after the colon and a blank.  Once no call form can follow, the rest
  // of the line is read by the loop below, which tracks nothing.
  int form = 0;
  bool leading_blank = false;
  for (;;) {
    // Tests in the order a line's first tokens come, not a jump table: at
    // the start of a line the kinds follow a pattern that conditional
    // branches predict and an indirect jump does not.
    unsigned char kind = join_kind(*j.p);
    if (kind >= J_SPACE) {
      if (kind == J_END || !j.skip_blanks()) return j.finish();
      if (form == 0 && !leading_blank) {
        leading_blank = true;
        continue;
      }
      if (form == 1 || form == 3) {
        ++form;
        continue;
      }
      break;
    }
    if (kind == J_NAME || (kind == J_DOLLAR && has(j.p[1], C_START))) {
      std::string_view name = j.take_name();
      name_filter_place key = name_filter_key(name);
      if (line_macro_table.find(name, key)) return nullptr;
      if (form == 0 || form == 2 || form == 3 || form == 4) {
        if (block_macro_table.find(name, key)) return nullptr;
        if (form == 0) {
          form = 1;
          continue;
        }
      }
      break;
    }
    if (kind == J_PUNCT) {
      if (*j.p++ == ':' && (form == 1 || form == 2)) {
        form = 3;
        continue;
      }
      break;
    }
    if (kind == J_PERCENT) return nullptr;
    if (kind == J_QUOTE) {
      if (!j.skip_string()) return nullptr;
      break;
    }
    j.skip_numeral();  // a digit, or a '$' before no name
    break;
  }
  // No call form: only the names' single-line macros, the strings and the
  // blank runs still matter.  Every way here has read a token, so the byte
  // before j.p belongs to the line.
  for (;;) {
#if defined(__SSE2__)
    for (;;) {
      // A short rest costs less byte by byte.
      if (j.line_end - j.p <= 16 || j.end - j.p <= 16) {
        // Left inside a numeral: its rest, which would read as a name.
        while (has(*j.p, C_ALNUM) && has(j.p[-1], C_ALNUM)) ++j.p;
        break;
      }
      if (unsigned stops = join_stops(j.p)) {
        j.p += std::countr_zero(stops);
        break;
      }
      j.p += 16;
    }
#endif
    // The commonest first, in tests as above.
    unsigned char kind = join_kind(*j.p);
    if (kind == J_PUNCT) {
      ++j.p;
    } else if (kind == J_SPACE && join_kind(j.p[1]) < J_SPACE) {
      ++j.p;  // one space between two tokens is copied as it is
    } else if (kind == J_NAME || (kind == J_DOLLAR && has(j.p[1], C_START))) {
      if (line_macro_table.find(j.take_name())) return nullptr;
    } else if (kind == J_DIGIT || kind == J_DOLLAR) {
      j.skip_numeral();
    } else if (kind >= J_SPACE) {
      if (kind == J_END || !j.skip_blanks()) return j.finish();
    } else if (kind == J_QUOTE) {
      if (!j.skip_string()) return nullptr;
    } else {  // J_PERCENT
      return nullptr;
    }
  }
}

char* join_plain_line(const char* text) { return join_plain_line(text, strlen(text)); }

// ---------------------------------------------------------------------------
// Joining

// The text of a token as joined: environment references read their
// variable; with mangling, context-local names take their context's serial.
// The tokens themselves are left as they are, so that a line joined for the
// listing is still recognised as what it was.
static void append_joined(std::string& out, const pp_token* t, int mangle_locals) {
  if (t->kind == PT_BLANK) {
    out += ' ';
    return;
  }
  if (!t->text) return;
  if (t->kind == PT_PERCENT_NAME && t->text[1] == '!') {
    if (const char* value = getenv(t->text + 2)) out += value;
    return;
  }
  if (mangle_locals && t->kind == PT_PERCENT_NAME && t->text[1] == '$') {
    if (pp_context* ctx = find_context(t->text, false)) {
      const char* rest = t->text + 1;
      while (*rest == '$') ++rest;
      char prefix[32];
      out.append(prefix, snprintf(prefix, sizeof prefix, "..@%lu.", ctx->serial));
      out += rest;
      return;
    }
  }
  out.append(t->text, t->len);
}

char* join_line(pp_token* list, int mangle_locals) {
  joined_text.clear();
  for (pp_token* t = list; t; t = t->next) append_joined(joined_text, t, mangle_locals);
  return joined_text.data();
}

char* join_tokens(pp_token* list, int mangle_locals) {
  join_line(list, mangle_locals);
  return mem_strndup(joined_text.data(), joined_text.size());
}

// ---------------------------------------------------------------------------
// Token supplier for the evaluator; the state is a pointer to the cursor.

int pp_scan_token(void* state, token* tok) {
  auto* cursor = static_cast<pp_token**>(state);
  pp_token* t = *cursor;
  while (t && (t->kind == PT_BLANK || t->kind == PT_REMARK || !t->text)) t = t->next;
  tok->text = nullptr;
  tok->value = 0;
  tok->aux = 0;
  if (!t) {
    *cursor = nullptr;
    return tok->type = TK_END;
  }
  *cursor = t->next;
  const char* s = t->text;
  // A label's value and the location can change from pass to pass.
  if (s[0] == '$' && !s[1]) {
    replay_spoil();
    return tok->type = TK_HERE;
  }
  if (s[0] == '$' && s[1] == '$' && !s[2]) {
    replay_spoil();
    return tok->type = TK_SECTION_START;
  }
  switch (t->kind) {
    case PT_NAME:
      replay_spoil();
      if (str_icmp(s, "seg") == 0) return tok->type = TK_SEG;
      tok->text = t->text + (s[0] == '$' ? 1 : 0);
      return tok->type = TK_NAME;
    case PT_NUMERAL: {
      int error = 0;
      tok->value = read_number(s, &error);
      return tok->type = error ? TK_BAD_NUMBER : TK_NUMBER;
    }
    case PT_QUOTED: {
      int n = t->len;
      if (n < 3 || s[n - 1] != s[0]) return tok->type = TK_BAD_NUMBER;
      int warn = 0;
      tok->value = read_char_const(s + 1, n - 2, &warn);
      if (warn) pp_report(SEV_WARNING | DIAG_SKIP_FINAL, "character constant too long");
      return tok->type = TK_NUMBER;
    }
    case PT_PUNCT:
      if (t->len == 2) {
        static const struct {
          char text[3];
          int kind;
        } pairs[] = {{"<<", TK_SHL},     {">>", TK_SHR},     {"//", TK_SDIV},    {"%%", TK_SMOD},
                     {"==", '='},        {"<>", TK_NE},      {"!=", TK_NE},      {"<=", TK_LE},
                     {">=", TK_GE},      {"&&", TK_LOG_AND}, {"^^", TK_LOG_XOR}, {"||", TK_LOG_OR}};
        for (const auto& pair : pairs)
          if (s[0] == pair.text[0] && s[1] == pair.text[1]) return tok->type = pair.kind;
      }
      return tok->type = static_cast<unsigned char>(s[0]);
    default:
      return tok->type = static_cast<unsigned char>(s[0]);
  }
}
