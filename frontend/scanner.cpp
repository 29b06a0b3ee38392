#include "frontend/scanner.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/corelib.h"
#include "frontend/eval.h"
#include "frontend/mnemonics.h"
#include "frontend/keywords.h"

char* line_scan_pos = nullptr;

// The longest keyword; longer words are names without any lookup.
static constexpr int KEYWORD_MAX_LEN = 11;

// Word copies live in fixed-size chunks that are reused after each reset,
// so a line costs no allocation once the first lines have sized the pool.
// A word too long for a chunk gets a block of its own, freed at the reset.
static constexpr size_t COPY_CHUNK_SIZE = 4096;

struct copy_block {
  copy_block* next;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

static copy_block* first_chunk = nullptr;
static copy_block* current_chunk = nullptr;
static size_t chunk_used = 0;
static copy_block* long_copies = nullptr;

static copy_block* new_block(size_t size, copy_block* next) {
  auto* block = static_cast<copy_block*>(mem_alloc(sizeof(copy_block) + size));
  block->next = next;
  return block;
}

// Room for need bytes when the current chunk has too little.
[[gnu::noinline]] static char* keep_room_slow(size_t need) {
  if (need > COPY_CHUNK_SIZE) {
    long_copies = new_block(need, long_copies);
    return long_copies->bytes();
  }
  if (!current_chunk) {
    if (!first_chunk) first_chunk = new_block(COPY_CHUNK_SIZE, nullptr);
    current_chunk = first_chunk;
  } else {
    if (!current_chunk->next)
      current_chunk->next = new_block(COPY_CHUNK_SIZE, nullptr);
    current_chunk = current_chunk->next;
  }
  chunk_used = need;
  return current_chunk->bytes();
}

static char* keep_room(size_t need) {
  if (current_chunk && COPY_CHUNK_SIZE - chunk_used >= need) {
    char* room = current_chunk->bytes() + chunk_used;
    chunk_used += need;
    return room;
  }
  return keep_room_slow(need);
}

static char* keep_copy(const char* text, size_t length) {
  char* copy = keep_room(length + 1);
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

static void free_blocks(copy_block* block) {
  while (block) {
    copy_block* next = block->next;
    mem_free(block);
    block = next;
  }
}

void line_scan_reset() {
  current_chunk = first_chunk;
  chunk_used = 0;
  free_blocks(long_copies);
  long_copies = nullptr;
}

void line_scan_free() {
  line_scan_reset();
  free_blocks(first_chunk);
  first_chunk = nullptr;
  current_chunk = nullptr;
}

// Character classes are plain ASCII: bytes 0x80-0xFF are never letters,
// whatever the host's locale says.
enum : uint8_t {
  CC_LETTER = 1,
  CC_DIGIT = 2,
  CC_SPACE = 4,
  CC_WORD_START = 8,
  CC_WORD = 16,
  CC_MARK = 32,  // a word character that is neither letter nor digit
  CC_NUMBER_TAIL = 64,  // after a plain number's digits: not plain after all
};

struct char_class_table {
  uint8_t bits[256] = {};
  constexpr char_class_table() {
    for (int c = 0; c < 256; ++c) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      bool digit = c >= '0' && c <= '9';
      bool start = letter || c == '_' || c == '.' || c == '?' || c == '@';
      bool word = start || digit || c == '$' || c == '#' || c == '~';
      bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                   c == '\v' || c == '\f';
      const bool tail = letter || digit || c == '_' || c == '.';
      bits[c] = static_cast<uint8_t>((tail ? CC_NUMBER_TAIL : 0) |
                                     (letter ? CC_LETTER : 0) |
                                     (digit ? CC_DIGIT : 0) |
                                     (space ? CC_SPACE : 0) |
                                     (start ? CC_WORD_START : 0) |
                                     (word ? CC_WORD : 0) |
                                     (word && !letter && !digit ? CC_MARK : 0));
    }
  }
};

static constexpr char_class_table char_classes;

// Digit values up to radix 16; anything else is 0xFF.
struct hex_digit_table {
  uint8_t value[256] = {};
  constexpr hex_digit_table() {
    for (int c = 0; c < 256; ++c) value[c] = 0xFF;
    for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<uint8_t>(d);
    for (int d = 0; d < 6; ++d) {
      value['a' + d] = static_cast<uint8_t>(10 + d);
      value['A' + d] = static_cast<uint8_t>(10 + d);
    }
  }
};

static constexpr hex_digit_table hex_digits;

static bool is_digit(unsigned char c) { return char_classes.bits[c] & CC_DIGIT; }
static bool is_alnum(unsigned char c) {
  return char_classes.bits[c] & (CC_LETTER | CC_DIGIT);
}
static bool is_space(unsigned char c) { return char_classes.bits[c] & CC_SPACE; }
static bool starts_word(unsigned char c) {
  return char_classes.bits[c] & CC_WORD_START;
}

static int finish(token* tok, int type, int64_t value = 0, int aux = 0,
                  char* text = nullptr) {
  tok->type = type;
  tok->value = value;
  tok->aux = aux;
  tok->text = text;
  return type;
}

// Every keyword in one open-addressing hash table keyed by its lower-case
// text packed into two words (zero padded; words never hold a NUL).  A word
// in several tables keeps the first lookup order's result: registers, plain
// mnemonics, conditional families, prefixes, size words, then SEG and WRT.
// Byte n of a word goes to bits 8*(n%8) of key half n/8, so that a key is
// the word's bytes in memory order on a little-endian host.
static inline void pack_byte(uint64_t key[2], size_t n, char c) {
  key[n >> 3] |= uint64_t{static_cast<unsigned char>(c)} << ((n & 7) * 8);
}

struct keyword_entry {
  uint64_t key[2];
  int type;
  int32_t value;
  int aux;
  bool long_only;  // a word of 64-bit mode: a plain name elsewhere
};

static constexpr int KEYWORD_TABLE_BITS = 11;
static constexpr size_t KEYWORD_TABLE_SIZE = size_t{1} << KEYWORD_TABLE_BITS;

struct keyword_table {
  keyword_entry slots[KEYWORD_TABLE_SIZE] = {};
  // Whether any keyword has a character such as '_' or '.': when none has,
  // a word with one is a name without a probe (labels mostly are).
  bool marks_in_keywords = false;

  // Two independent multiplies: the slot is on the path of every word, and
  // the top bits mix the keyword set as evenly as a longer hash does.
  static size_t slot_of(const uint64_t key[2]) {
    const uint64_t h = key[0] * 0x9E3779B97F4A7C15u ^ key[1] * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<size_t>(h >> (64 - KEYWORD_TABLE_BITS));
  }

  const keyword_entry* find(const uint64_t key[2]) const {
    for (size_t i = slot_of(key);; i = (i + 1) & (KEYWORD_TABLE_SIZE - 1)) {
      const keyword_entry& e = slots[i];
      if (e.key[0] == key[0] && e.key[1] == key[1]) return &e;
      if (!e.key[0]) return nullptr;
    }
  }

  void add(const char* word, int type, int32_t value, int aux,
           bool long_only = false) {
    uint64_t key[2] = {0, 0};
    for (size_t n = 0; word[n]; ++n) {
      pack_byte(key, n, word[n]);
      if (char_classes.bits[static_cast<unsigned char>(word[n])] & CC_MARK)
        marks_in_keywords = true;
    }
    size_t i = slot_of(key);
    for (; slots[i].key[0]; i = (i + 1) & (KEYWORD_TABLE_SIZE - 1))
      if (slots[i].key[0] == key[0] && slots[i].key[1] == key[1]) return;
    slots[i] = {{key[0], key[1]}, type, value, aux, long_only};
  }

  keyword_table() {
    for (int i = 0; i < REGISTER_COUNT; ++i)
      add(register_names[i], TK_REGISTER, i + 1, 0);
    for (int i = 0; i < MNEMONIC_PLAIN_COUNT; ++i)
      add(mnemonic_names[i], TK_MNEMONIC, i, 0);
    static const char* const families[] = {"cmov", "j", "set"};
    static const int family_numbers[] = {I_CMOV, I_J, I_SET};
    for (int f = 0; f < 3; ++f) {
      for (int c = 0; c < CONDITION_SUFFIX_COUNT; ++c) {
        char word[16];
        size_t n = strlen(families[f]);
        memcpy(word, families[f], n);
        strcpy(word + n, condition_names[c]);
        add(word, TK_MNEMONIC, family_numbers[f], c);
      }
    }
    for (int i = 0; i < PREFIX_COUNT; ++i)
      add(prefix_names[i], TK_PREFIX, PREFIX_FIRST + i, 0);
    for (int i = 0; i < SPECIAL_COUNT; ++i)
      add(special_names[i], TK_SPECIAL, i, 0);
    add("seg", TK_SEG, 0, 0);
    add("wrt", TK_WRT, 0, 0);
    for (int i = 0; i < long_register_word_count; ++i)
      add(long_register_words[i].name, TK_REGISTER, long_register_words[i].reg,
          0, true);
    for (int i = 0; i < MNEMONIC_LONG_COUNT; ++i)
      add(long_mnemonic_names[i], TK_MNEMONIC, MNEMONIC_COUNT + i, 0, true);
    add("o64", TK_PREFIX, P_O64, 0, true);
    add("abs", TK_SPECIAL, S_ABS, 0, true);
    add("rel", TK_SPECIAL, S_REL, 0, true);
  }
};

// Built before main from constant name arrays: a function-local static
// would test its guard on every word.
static const keyword_table keyword_set;

static const keyword_table& keywords() { return keyword_set; }

// Words up to this length are packed into a zero-padded key while they are
// scanned: it is both the keyword key and the source of the copy.  The key
// is built in registers: bytes stored one by one and read back as sixteen
// stalled on store forwarding.
static constexpr size_t SHORT_WORD_LEN = 15;

// The packed key's sixteen bytes as text (the terminator and padding too).
static void store_key(char* out, uint64_t low, uint64_t high) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(out, &low, sizeof low);
    memcpy(out + 8, &high, sizeof high);
  } else {
    for (size_t n = 0; n < 8; ++n) {
      out[n] = static_cast<char>(low >> (n * 8));
      out[n + 8] = static_cast<char>(high >> (n * 8));
    }
  }
}

static uint64_t lower_half(uint64_t half) {
  constexpr uint64_t ones = 0x0101010101010101u;
  uint64_t at_least_a = half + ones * (0x80 - 'A');
  uint64_t above_z = half + ones * (0x80 - 'Z' - 1);
  return half | ((at_least_a ^ above_z) & ones * 0x80) >> 2;
}

// Classifies a word of at most KEYWORD_MAX_LEN characters, packed zero
// padded in key, by its lower-case form.  Word characters are ASCII, so the
// eight bytes of each key half are lower-cased together: a byte gets 0x20
// added exactly when it is in A..Z.
static int classify_word(token* tok, uint64_t low, uint64_t high, char* copy) {
  const uint64_t key[2] = {lower_half(low), lower_half(high)};
  if (const keyword_entry* e = keywords().find(key))
    if (!e->long_only || frontend_mode.long_mode)
      return finish(tok, e->type, e->value, e->aux, copy);
  return finish(tok, TK_NAME, 0, 0, copy);
}

// The first min(length, 8) bytes of text, zero padded, as a key half.
// Only bytes inside the word are read: overlapping loads of four bytes, or
// three single bytes for a word shorter than four.
[[gnu::always_inline]] static inline uint64_t pack_half(const char* text, size_t length) {
  if (length == 0) return 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (length >= 8) {
      uint64_t half;
      memcpy(&half, text, sizeof half);
      return half;
    }
    if (length >= 4) {
      uint32_t head, tail;
      memcpy(&head, text, sizeof head);
      memcpy(&tail, text + length - 4, sizeof tail);
      return uint64_t{head} | uint64_t{tail} << ((length - 4) * 8);
    }
    const auto byte = [text](size_t n) {
      return uint64_t{static_cast<unsigned char>(text[n])} << (n * 8);
    };
    return byte(0) | byte(length >> 1) | byte(length - 1);
  } else {
    uint64_t half = 0;
    for (size_t n = 0; n < length && n < 8; ++n)
      half |= uint64_t{static_cast<unsigned char>(text[n])} << (n * 8);
    return half;
  }
}

// A word's token from its packed key (zero for a word longer than
// SHORT_WORD_LEN) once its copy is made.
[[gnu::always_inline]] static inline int word_token(token* tok, size_t length, uint8_t classes,
                                                    bool forced, uint64_t low, uint64_t high,
                                                    char* copy) {
  if (forced || length > KEYWORD_MAX_LEN ||
      ((classes & CC_MARK) && !keywords().marks_in_keywords))
    return finish(tok, TK_NAME, 0, 0, copy);
  return classify_word(tok, low, high, copy);
}

[[gnu::always_inline]] static inline void pack_word(const char* start, size_t length,
                                                    uint64_t* low, uint64_t* high) {
  *low = pack_half(start, length);
  *high = length > 8 ? pack_half(start + 8, length - 8) : 0;
}

// A long word, or a short one when the current chunk is full: kept apart
// so that the usual path makes no call and saves no registers.
[[gnu::noinline]] static int scan_word_slow(token* tok, const char* start, size_t length,
                                            uint8_t classes, bool forced) {
  uint64_t low = 0, high = 0;
  char* copy;
  if (length <= SHORT_WORD_LEN) {
    pack_word(start, length, &low, &high);
    copy = keep_room(SHORT_WORD_LEN + 1);
    store_key(copy, low, high);
  } else {
    copy = keep_copy(start, length);
  }
  return word_token(tok, length, classes, forced, low, high, copy);
}

static int scan_word(token* tok, const char* start, bool forced) {
  // The word's extent first, then its key from whole loads: one table
  // look-up per character instead of a shift and merge each.
  size_t length = 0;
  uint8_t classes = 0;
  for (uint8_t cls; (cls = char_classes.bits[static_cast<unsigned char>(start[length])]) & CC_WORD;
       ++length)
    classes |= cls;
  line_scan_pos = const_cast<char*>(start + length);
  // The fast path is keep_room's own, so copies land exactly where it
  // would put them.
  if (length > SHORT_WORD_LEN || !current_chunk ||
      COPY_CHUNK_SIZE - chunk_used < SHORT_WORD_LEN + 1)
    return scan_word_slow(tok, start, length, classes, forced);
  uint64_t low, high;
  pack_word(start, length, &low, &high);
  // The whole key goes over, terminator and padding included.
  char* copy = current_chunk->bytes() + chunk_used;
  chunk_used += SHORT_WORD_LEN + 1;
  store_key(copy, low, high);
  return word_token(tok, length, classes, forced, low, high, copy);
}

static bool continues_number(unsigned char c) {
  return is_alnum(c) || c == '_';
}

// Plain decimal and 0x numbers too short to overflow the value width, the
// bulk of every program, read in one pass over their digits.  Returns the
// end of the number, or null for every other form (radix letters, '$',
// '_', floats, long texts, errors), which the general reader takes with its
// warnings.  The value is cut to the width: wide is 64-bit values.
template <bool wide>
[[gnu::always_inline]] static inline const char* read_plain_digits(const char* text,
                                                                   uint64_t* out) {
  uint64_t value = 0;
  const char* p = text;
  if (text[0] == '0' && (text[1] | 0x20) == 'x') {
    p += 2;
    for (unsigned d; (d = hex_digits.value[static_cast<unsigned char>(*p)]) <= 15; ++p)
      value = value << 4 | d;
    const size_t count = static_cast<size_t>(p - text) - 2;
    if (count == 0 || count > (wide ? 16u : 8u)) return nullptr;
  } else {
    for (unsigned d; (d = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p)
      value = value * 10 + d;
    // 19 digits stay below 2^64; a longer run's wrapped value is unused.
    const size_t count = static_cast<size_t>(p - text);
    if (count == 0 || count > (wide ? 19u : 10u)) return nullptr;
    if (!wide && value > 0xFFFFFFFFu) return nullptr;
  }
  if (char_classes.bits[static_cast<unsigned char>(*p)] & CC_NUMBER_TAIL) return nullptr;
  *out = value;
  return p;
}

static const char* read_plain_number(const char* text, int64_t* out) {
  uint64_t value;
  if (eval_value_bits() == 64) {
    const char* end = read_plain_digits<true>(text, &value);
    if (end) *out = static_cast<int64_t>(value);
    return end;
  }
  const char* end = read_plain_digits<false>(text, &value);
  if (end) *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return end;
}

static int scan_number(token* tok) {
  const char* start = line_scan_pos;
  int64_t value;
  if (const char* end = read_plain_number(start, &value)) {
    line_scan_pos = const_cast<char*>(end);
    return finish(tok, TK_NUMBER, value);
  }
  const char* p = start;
  if (*p == '$') ++p;
  while (continues_number(static_cast<unsigned char>(*p))) ++p;

  if (*p == '.') {
    ++p;
    for (;;) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (is_alnum(c)) {
        ++p;
      } else if ((c == '+' || c == '-') && (p[-1] == 'e' || p[-1] == 'E')) {
        ++p;
      } else {
        break;
      }
    }
    line_scan_pos = const_cast<char*>(p);
    char* copy = keep_copy(start, static_cast<size_t>(p - start));
    return finish(tok, TK_FLOAT, 0, 0, copy);
  }

  line_scan_pos = const_cast<char*>(p);
  size_t length = static_cast<size_t>(p - start);
  int error = 0;
  value = read_number_span_wide(start, length, eval_value_bits(), &error);
  if (error) return finish(tok, TK_BAD_NUMBER);
  return finish(tok, TK_NUMBER, value);
}

static int scan_quoted(token* tok) {
  char quote = *line_scan_pos;
  char* body = line_scan_pos + 1;
  char* close = strchr(body, quote);
  if (!close) {
    line_scan_pos = body + strlen(body);
    return finish(tok, TK_BAD_NUMBER);
  }
  line_scan_pos = close + 1;
  // Character constants are at most one line long; a length beyond int is
  // not representable in aux and cannot come from a real source.
  size_t length = static_cast<size_t>(close - body);
  int count = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
  int warn = 0;
  int32_t value = read_char_const(body, count < 4 ? count : 4, &warn);
  return finish(tok, TK_NUMBER, value, count, body);
}

// The operator spelt by c and next, or 0 when c stands alone.
static int two_char_operator(unsigned char c, unsigned char next) {
  switch (c) {
    case '>':
      return next == '>' ? TK_SHR : next == '=' ? TK_GE : 0;
    case '<':
      return next == '<' ? TK_SHL : next == '>' ? TK_NE : next == '=' ? TK_LE : 0;
    case '/': return next == '/' ? TK_SDIV : 0;
    case '%': return next == '%' ? TK_SMOD : 0;
    case '=': return next == '=' ? '=' : 0;
    case '!': return next == '=' ? TK_NE : 0;
    case '&': return next == '&' ? TK_LOG_AND : 0;
    case '^': return next == '^' ? TK_LOG_XOR : 0;
    case '|': return next == '|' ? TK_LOG_OR : 0;
    default: return 0;
  }
}

int line_scan(void*, token* tok) {
  if (!line_scan_pos) return finish(tok, TK_END);
  char* p = line_scan_pos;
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  line_scan_pos = p;

  unsigned char c = static_cast<unsigned char>(*line_scan_pos);
  unsigned char next = c ? static_cast<unsigned char>(line_scan_pos[1]) : 0;
  if (c == '\0' || c == ';') return finish(tok, TK_END);

  if (starts_word(c)) return scan_word(tok, p, false);
  if (c == '$') {
    if (starts_word(next)) return scan_word(tok, p + 1, true);
    if (is_digit(next)) return scan_number(tok);
    if (next == '$') {
      line_scan_pos += 2;
      return finish(tok, TK_SECTION_START);
    }
    ++line_scan_pos;
    return finish(tok, TK_HERE);
  }
  if (is_digit(c)) return scan_number(tok);
  if (c == '\'' || c == '"') return scan_quoted(tok);

  if (int kind = two_char_operator(c, next)) {
    line_scan_pos += 2;
    return finish(tok, kind);
  }
  ++line_scan_pos;
  return finish(tok, c);
}

// A number after '-', cut to the value width as the evaluator cuts it.
static int64_t negated_value(int64_t value) {
  const uint64_t negated = 0ull - static_cast<uint64_t>(value);
  return eval_value_bits() == 64
             ? static_cast<int64_t>(negated)
             : static_cast<int32_t>(static_cast<uint32_t>(negated));
}

bool line_scan_item_end(token* tok) {
  char* p = line_scan_pos;
  if (!p) {
    finish(tok, TK_END);
    return true;
  }
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  if (*p == ',') {
    line_scan_pos = p + 1;
    finish(tok, ',');
    return true;
  }
  if (*p == '\0' || *p == ';') {
    line_scan_pos = p;
    finish(tok, TK_END);
    return true;
  }
  return false;
}

bool line_scan_plain_item(plain_item* item, token* end) {
  char* const saved = line_scan_pos;
  char* p = saved;
  if (!p) return false;
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  if (*p == '"' || *p == '\'') {
    char* body = p + 1;
    char* close = strchr(body, *p);
    if (!close) return false;
    const size_t length = static_cast<size_t>(close - body);
    item->is_string = true;
    item->text = body;
    item->text_len = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
    line_scan_pos = close + 1;
  } else {
    const bool negative = *p == '-';
    if (negative)
      do ++p; while (is_space(static_cast<unsigned char>(*p)));
    if (!is_digit(static_cast<unsigned char>(*p))) return false;
    int64_t value;
    const char* after = read_plain_number(p, &value);
    if (!after) return false;
    if (negative) value = negated_value(value);
    item->is_string = false;
    item->value = value;
    line_scan_pos = const_cast<char*>(after);
  }
  if (line_scan_item_end(end)) return true;
  line_scan_pos = saved;
  return false;
}

static void skip_spaces(const char*& p) {
  // Items are mostly written ", ": one space before the general loop.
  if (*p == ' ') ++p;
  while (is_space(static_cast<unsigned char>(*p))) ++p;
}

// The bytes are written only when write: the sizing passes only count.
template <bool write>
static bool scan_plain_data(int width, uint8_t* out, size_t limit,
                            plain_data* data) {
  const char* p = line_scan_pos;
  const size_t step = static_cast<size_t>(width);
  size_t size = 0;
  int count = 0;
  bool numbers_only = true;
  for (;;) {
    skip_spaces(p);
    if (*p == '"' || *p == '\'') {
      const char* body = p + 1;
      const char* close = strchr(body, *p);
      if (!close) return false;
      const size_t length = static_cast<size_t>(close - body);
      const size_t padded = (length + step - 1) / step * step;
      if (padded > limit - size) return false;
      if constexpr (write) {
        memcpy(out + size, body, length);
        memset(out + size + length, 0, padded - length);
      }
      size += padded;
      numbers_only = false;
      p = close + 1;
    } else {
      const bool negative = *p == '-';
      if (negative) {
        ++p;
        skip_spaces(p);
      }
      uint64_t value;
      const unsigned high = p[0] == '0' && (p[1] | 0x20) == 'x'
                                ? hex_digits.value[static_cast<unsigned char>(p[2])]
                                : 0xFF;
      const unsigned low = high <= 15 ? hex_digits.value[static_cast<unsigned char>(p[3])] : 0xFF;
      if (low <= 15 && !(char_classes.bits[static_cast<unsigned char>(p[4])] & CC_NUMBER_TAIL)) {
        // Two hex digits, the usual byte.
        value = high << 4 | low;
        p += 4;
      } else {
        p = read_plain_digits<false>(p, &value);
      }
      if (!p || step > limit - size) return false;
      if constexpr (write) {
        const uint32_t bits = negative ? 0u - static_cast<uint32_t>(value)
                                       : static_cast<uint32_t>(value);
        uint8_t* to = out + size;
        switch (width) {
          case 4:
            to[3] = static_cast<uint8_t>(bits >> 24);
            to[2] = static_cast<uint8_t>(bits >> 16);
            [[fallthrough]];
          case 2:
            to[1] = static_cast<uint8_t>(bits >> 8);
            [[fallthrough]];
          case 1:
            to[0] = static_cast<uint8_t>(bits);
            break;
          default:
            // Wider numbers are an error of the final pass, not bytes.
            return false;
        }
      }
      size += step;
    }
    ++count;
    skip_spaces(p);
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == '\0' || *p == ';') break;
    return false;
  }
  line_scan_pos = const_cast<char*>(p);
  data->size = static_cast<int64_t>(size);
  data->count = count;
  data->numbers_only = numbers_only;
  return true;
}

bool line_scan_plain_data(int width, uint8_t* out, size_t room,
                          plain_data* data) {
  // 64-bit values may not fit a word or dword: that warns.
  if (!line_scan_pos || width < 1 || eval_value_bits() == 64) return false;
  return out ? scan_plain_data<true>(width, out, room, data)
             : scan_plain_data<false>(width, nullptr, PLAIN_DATA_COUNT_MAX, data);
}

bool line_scan_number_before_word(int64_t* value) {
  const char* p = line_scan_pos;
  if (!p) return false;
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  if (!is_digit(static_cast<unsigned char>(*p))) return false;
  const char* after = read_plain_number(p, value);
  if (!after) return false;
  const char* q = after;
  while (is_space(static_cast<unsigned char>(*q))) ++q;
  if (!starts_word(static_cast<unsigned char>(*q))) return false;
  line_scan_pos = const_cast<char*>(after);
  return true;
}

int line_scan_address_end(int64_t* displacement, token* close) {
  const char* p = line_scan_pos;
  if (!p) return 0;
  while (is_space(static_cast<unsigned char>(*p))) ++p;
  int form = 1;
  if (*p == '+' || *p == '-') {
    const bool negative = *p == '-';
    ++p;
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    if (!is_digit(static_cast<unsigned char>(*p))) return 0;
    int64_t value;
    p = read_plain_number(p, &value);
    if (!p) return 0;
    if (negative) value = negated_value(value);
    *displacement = value;
    form = 2;
    while (is_space(static_cast<unsigned char>(*p))) ++p;
  }
  if (*p != ']') return 0;
  line_scan_pos = const_cast<char*>(p + 1);
  finish(close, ']');
  return form;
}

expr_term* scan_evaluate_text(evaluator_fn evaluator, const char* text,
                              int* forward, int critical, report_fn report,
                              bool* complete) {
  if (complete) *complete = false;
  if (!evaluator) return nullptr;
  std::string copy = text;
  char* saved = line_scan_pos;
  line_scan_pos = copy.data();
  token tok;
  tok.type = TK_NONE;
  expr_term* e =
      evaluator(line_scan, nullptr, &tok, forward, critical, report, nullptr);
  if (complete) *complete = e && tok.type == TK_END;
  line_scan_pos = saved;
  return e;
}
