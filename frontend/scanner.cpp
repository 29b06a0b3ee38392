#include "frontend/scanner.h"

#include <cstring>

#include "driver/corelib.h"
#include "encoder/mnemonics.h"
#include "frontend/keywords.h"

char* line_scan_pos = nullptr;

// The longest keyword; longer words are names without any lookup.
static constexpr int KEYWORD_MAX_LEN = 11;
static constexpr int COPY_STACK_GROWTH = 256;
// Number texts up to this length are read from a local copy.
static constexpr int NUMBER_BUFFER_LEN = 64;

static char** copy_stack = nullptr;
static int copy_count = 0;
static int copy_capacity = 0;

static char* keep_copy(const char* text, size_t length) {
  if (copy_count == copy_capacity) {
    copy_capacity += COPY_STACK_GROWTH;
    copy_stack = static_cast<char**>(
        mem_realloc(copy_stack, sizeof(char*) * static_cast<size_t>(copy_capacity)));
  }
  char* copy = mem_strndup(text, length);
  copy_stack[copy_count++] = copy;
  return copy;
}

void line_scan_reset() {
  for (int i = 0; i < copy_count; ++i) mem_free(copy_stack[i]);
  copy_count = 0;
}

void line_scan_free() {
  line_scan_reset();
  mem_free(copy_stack);
  copy_stack = nullptr;
  copy_capacity = 0;
}

// Character classes are plain ASCII: bytes 0x80-0xFF are never letters,
// whatever the host's locale says.
static bool is_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
static bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}
static bool starts_word(unsigned char c) {
  return is_letter(c) || c == '_' || c == '.' || c == '?' || c == '@';
}
static bool continues_word(unsigned char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '?' ||
         c == '@' || c == '$' || c == '#' || c == '~';
}

static int finish(token* tok, int type, int32_t value = 0, int aux = 0,
                  char* text = nullptr) {
  tok->type = type;
  tok->value = value;
  tok->aux = aux;
  tok->text = text;
  return type;
}

// Classifies a word of at most KEYWORD_MAX_LEN characters by its lower-case
// form.
static int classify_word(token* tok, const char* word, size_t length,
                         char* copy) {
  char lower[KEYWORD_MAX_LEN + 1];
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(word[i]);
    lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  lower[length] = '\0';

  int index = name_search(lower, register_names, REGISTER_COUNT);
  if (index >= 0) return finish(tok, TK_REGISTER, index + 1, 0, copy);

  index = name_search(lower, mnemonic_names, MNEMONIC_PLAIN_COUNT);
  if (index >= 0) return finish(tok, TK_MNEMONIC, index, 0, copy);

  static const char* const families[] = {"cmov", "j", "set"};
  static const int family_numbers[] = {I_CMOV, I_J, I_SET};
  for (int f = 0; f < 3; ++f) {
    size_t n = strlen(families[f]);
    if (length > n && memcmp(lower, families[f], n) == 0) {
      int cond = name_search(lower + n, condition_names, CONDITION_SUFFIX_COUNT);
      if (cond >= 0) return finish(tok, TK_MNEMONIC, family_numbers[f], cond, copy);
    }
  }

  index = name_search(lower, prefix_names, PREFIX_COUNT);
  if (index >= 0) return finish(tok, TK_PREFIX, PREFIX_FIRST + index, 0, copy);

  index = name_search(lower, special_names, SPECIAL_COUNT);
  if (index >= 0) return finish(tok, TK_SPECIAL, index, 0, copy);

  if (strcmp(lower, "seg") == 0) return finish(tok, TK_SEG, 0, 0, copy);
  if (strcmp(lower, "wrt") == 0) return finish(tok, TK_WRT, 0, 0, copy);
  return finish(tok, TK_NAME, 0, 0, copy);
}

static int scan_word(token* tok, bool forced) {
  const char* start = line_scan_pos;
  const char* p = start;
  while (continues_word(static_cast<unsigned char>(*p))) ++p;
  line_scan_pos = const_cast<char*>(p);
  size_t length = static_cast<size_t>(p - start);
  char* copy = keep_copy(start, length);
  if (forced || length > KEYWORD_MAX_LEN) return finish(tok, TK_NAME, 0, 0, copy);
  return classify_word(tok, start, length, copy);
}

static int scan_number(token* tok) {
  const char* start = line_scan_pos;
  const char* p = start;
  if (*p == '$') ++p;
  while (is_letter(static_cast<unsigned char>(*p)) ||
         is_digit(static_cast<unsigned char>(*p)))
    ++p;

  if (*p == '.') {
    ++p;
    for (;;) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (is_letter(c) || is_digit(c)) {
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
  char buffer[NUMBER_BUFFER_LEN];
  char* text = buffer;
  if (length >= sizeof buffer) text = static_cast<char*>(mem_alloc(length + 1));
  memcpy(text, start, length);
  text[length] = '\0';
  int error = 0;
  int32_t value = read_number(text, &error);
  if (text != buffer) mem_free(text);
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

struct two_char_operator {
  char first, second;
  int kind;
};

static const two_char_operator two_char_operators[] = {
    {'>', '>', TK_SHR},     {'<', '<', TK_SHL},     {'/', '/', TK_SDIV},
    {'%', '%', TK_SMOD},    {'=', '=', '='},        {'<', '>', TK_NE},
    {'!', '=', TK_NE},      {'<', '=', TK_LE},      {'>', '=', TK_GE},
    {'&', '&', TK_LOG_AND}, {'^', '^', TK_LOG_XOR}, {'|', '|', TK_LOG_OR},
};

int line_scan(void*, token* tok) {
  if (!line_scan_pos) return finish(tok, TK_END);
  while (is_space(static_cast<unsigned char>(*line_scan_pos))) ++line_scan_pos;

  unsigned char c = static_cast<unsigned char>(*line_scan_pos);
  unsigned char next = c ? static_cast<unsigned char>(line_scan_pos[1]) : 0;
  if (c == '\0' || c == ';') return finish(tok, TK_END);

  if (starts_word(c)) return scan_word(tok, false);
  if (c == '$') {
    if (starts_word(next)) {
      ++line_scan_pos;
      return scan_word(tok, true);
    }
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

  for (const two_char_operator& op : two_char_operators) {
    if (c == static_cast<unsigned char>(op.first) &&
        next == static_cast<unsigned char>(op.second)) {
      line_scan_pos += 2;
      return finish(tok, op.kind);
    }
  }
  ++line_scan_pos;
  return finish(tok, c);
}
