// Core library: allocation, strings, numbers, file-name rule, segment
// numbers, source position, keyword search, RAA and SAA.
#include "core/corelib.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Library diagnostic function

static report_fn library_report = nullptr;

// Passing null brings back the default reporter, since corelib_report tests the pointer on each
// call.
void corelib_set_report(report_fn report) { library_report = report; }

// Falls back to report_diagnostic until a function has been set, so allocation and number reading
// can report from the very start.
report_fn corelib_report() {
  return library_report ? library_report : report_diagnostic;
}

// ---------------------------------------------------------------------------
// Memory

[[noreturn]] static void out_of_memory() {
  corelib_report()(SEV_FATAL | DIAG_NO_POSITION, "out of memory");
  // A report function that returns (a test double) must not let a null
  // block escape.
  vekt_exit(1);
}

// malloc(0) may return null, which would be taken for a full memory, so a zero size asks for one
// byte.
void* mem_alloc(size_t size) {
  void* block = malloc(size ? size : 1);
  if (!block) out_of_memory();
  return block;
}

// A zero size given to realloc could free the block and return null, so at least one byte is asked
// for. A null block makes this a plain allocation. The old pointer must not be used afterwards.
void* mem_realloc(void* block, size_t size) {
  void* grown = realloc(block, size ? size : 1);
  if (!grown) out_of_memory();
  return grown;
}

void mem_free(void* block) { free(block); }

char* mem_strdup(const char* text) {
  size_t n = strlen(text);
  char* copy = static_cast<char*>(mem_alloc(n + 1));
  memcpy(copy, text, n + 1);
  return copy;
}

// Copies exactly n bytes without looking for a terminator, so all n must be readable; the copy
// gets its own zero byte.
char* mem_strndup(const char* text, size_t n) {
  char* copy = static_cast<char*>(mem_alloc(n + 1));
  memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// ---------------------------------------------------------------------------
// Strings

// The C locale's tolower (no locale is ever set), without a library call
// per character.
static int lower(char c) {
  // Going through unsigned char makes bytes from 0x80 up compare as 128 to 255, above ASCII,
  // instead of as negative numbers.
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u;
}

int str_icmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = lower(*a), cb = lower(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    // The bytes are equal here, so a zero means both strings ended together. A string that is a
    // prefix of the other has already returned -1 or 1 above.
    if (ca == 0) return 0;
  }
}

// Looks at no more than n bytes and stops early at a shared terminator. With n = 0 the strings
// count as equal.
int str_nicmp(const char* a, const char* b, size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    int ca = lower(*a), cb = lower(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

char* concat_alloc(const char* a, const char* b) {
  size_t la = strlen(a), lb = strlen(b);
  char* joined = static_cast<char*>(mem_alloc(la + lb + 1));
  memcpy(joined, a, la);
  // Copying lb + 1 bytes brings the terminator of b along. The caller owns the result.
  memcpy(joined + la, b, lb + 1);
  return joined;
}

// Replaces the caller's string with a quoted copy and frees the old one, so the text must be a
// block from this allocator and other pointers to it become stale. Text already in matching quotes
// keeps its block.
void quote_string(char** text_ref) {
  char* text = *text_ref;
  size_t n = strlen(text);
  // The length test keeps a lone quote character from passing as both its own opening and closing
  // quote.
  if (n > 1 && text[0] == text[n - 1] && (text[0] == '"' || text[0] == '\''))
    return;
  // Double quotes are the default; text that contains one is wrapped in single quotes, so a"b
  // becomes 'a"b'.
  char quote = strchr(text, '"') ? '\'' : '"';
  char* quoted = static_cast<char*>(mem_alloc(n + 3));
  quoted[0] = quote;
  memcpy(quoted + 1, text, n);
  quoted[n + 1] = quote;
  quoted[n + 2] = '\0';
  mem_free(text);
  *text_ref = quoted;
}

// ---------------------------------------------------------------------------
// Numbers

static int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Letters beyond f get values too, up to 35 for z. The caller rejects any digit that is not
  // below its radix.
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// ASCII classes as the C locale has them, without the library's table
// lookups on the hot path of every number.
static bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

static bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// The number whose text runs from body to the first character at or after
// limit that is neither alphanumeric, '$' nor '_'; shown is the text the
// overflow warning quotes.
static int64_t read_number_body(const char* body, const char* limit,
                                bool negative, const char* shown,
                                int shown_len, int bits, int* error_out) {
  const char* end = body;
  // '_' separates digit groups; a body cannot start with it, so names
  // such as _start never get here.
  if (end < limit && *end != '_')
    while (end < limit && (is_ascii_alnum(*end) || *end == '$' || *end == '_'))
      ++end;

  uint32_t radix = 10;
  const char* digits = body;
  const char* digits_end = end;
  // A final h outranks the 0b prefix: 0b1h is read as the hexadecimal digits 0b1, which is 177,
  // while 0b1 is binary 1.
  const bool hex_suffix = end > body && (end[-1] == 'h' || end[-1] == 'H');
  // Prefixes are tested before suffixes, because a hexadecimal digit can look like a suffix: 0x1b
  // is 27, not a binary number ending in b.
  if (end - body >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    radix = 16;
    digits = body + 2;
  } else if (end - body > 2 && body[0] == '0' &&
             (body[1] == 'b' || body[1] == 'B') && !hex_suffix) {
    // 0b prefix; 0bh and the like stay hexadecimal and a bare 0b stays the
    // binary zero of the suffix form.
    radix = 2;
    digits = body + 2;
  } else if (end > body && body[0] == '$') {
    radix = 16;
    digits = body + 1;
  } else if (end > body) {
    // The suffix picks the radix and is then dropped from the digits: 17q is 15 and 101b is 5.
    // Without a suffix the number is decimal.
    switch (end[-1]) {
      case 'h': case 'H': radix = 16; --digits_end; break;
      case 'q': case 'Q': case 'o': case 'O': radix = 8; --digits_end; break;
      case 'b': case 'B': radix = 2; --digits_end; break;
      default: break;
    }
  }

  *error_out = 0;
  // A body with nothing but separators after its prefix or before its suffix, such as a bare 0x,
  // is an error and not a zero. Empty text ends here as well.
  bool any_digit = false;
  for (const char* q = digits; q < digits_end && !any_digit; ++q)
    any_digit = *q != '_';
  if (!any_digit) {
    *error_out = 1;
    return 0;
  }
  // 2^32 / radix (without a division): beyond it (or at it, for the digits
  // that reach 2^32) the next 32-bit step wraps.
  const uint64_t limit_value = radix == 10  ? 429496729u
                               : radix == 16 ? 0x10000000u
                               : radix == 8  ? 0x20000000u
                                             : 0x80000000u;
  // For decimal, 429496729 * 10 + 5 is 4294967295 and still fits, so only a last digit of 6 or
  // more wraps. For the other radices the limit times the radix is exactly 2^32, so every digit
  // wraps.
  const int limit_digit = radix == 10 ? 6 : 0;
  const uint64_t mask = bits == 64 ? ~0ull : 0xFFFFFFFFull;
  uint64_t value = 0;
  int overflow = 0;
  for (const char* q = digits; q < digits_end; ++q) {
    if (*q == '_') continue;
    int d = digit_value(*q);
    // Catches both characters that are no digit, such as a '$' inside the number, and digits too
    // large for the radix, such as the 2 in 12b.
    if (d < 0 || static_cast<uint32_t>(d) >= radix) {
      *error_out = 1;
      return 0;
    }
    uint64_t step;
    // The 64-bit width relies on the overflow builtins, while the 32-bit width compares before
    // multiplying. The flag stays set once raised, and reading goes on with the wrapped value, so
    // a bad digit later on still returns an error and no warning is given.
    if (bits == 64 ? __builtin_mul_overflow(value, uint64_t{radix}, &step) ||
                         __builtin_add_overflow(step, static_cast<uint64_t>(d), &step)
                   : value > limit_value || (value == limit_value && d >= limit_digit))
      overflow = 1;
    value = (value * radix + static_cast<uint64_t>(d)) & mask;
  }
  if (overflow)
    corelib_report()(SEV_WARNING | DIAG_SKIP_FINAL |
                         diag_class(WARN_NUMBER_OVERFLOW),
                     "numeric constant %.*s does not fit in %d bits",
                     shown_len, shown, bits);
  // Negation is done on the unsigned value and cut to the width, so no signed overflow can occur:
  // -1 becomes 0xFFFFFFFF at 32 bits.
  if (negative) value = (0u - value) & mask;
  // A 32-bit result is sign-extended, so 0xFFFFFFFF comes back as -1, where the 64-bit width
  // returns 4294967295.
  return bits == 64 ? static_cast<int64_t>(value)
                    : static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

// Reads one number from a terminated string and ignores what follows it, so "12 rest" gives 12.
// Only a minus sign is accepted: with a plus sign, or a second minus, the body has no digits and
// the error is set.
int32_t read_number(const char* text, int* error_out) {
  const char* p = text;
  while (is_ascii_space(*p)) ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  size_t length = strlen(p);
  return static_cast<int32_t>(read_number_body(
      p, p + length, negative, text, static_cast<int>(p + length - text), 32,
      error_out));
}

int32_t read_number_span(const char* text, size_t length, int* error_out) {
  return static_cast<int32_t>(read_number_body(
      text, text + length, false, text, static_cast<int>(length), 32, error_out));
}

int64_t read_number_span_wide(const char* text, size_t length, int bits,
                              int* error_out) {
  // The sign is fixed as positive: a leading minus within the span ends the body at once and sets
  // the error.
  return read_number_body(text, text + length, false, text,
                          static_cast<int>(length), bits, error_out);
}

int32_t read_char_const(const char* text, int length, int* warn_out) {
  uint32_t value = 0;
  *warn_out = length > 4;
  // Going from the last byte to the first puts the first character in the low byte: "ab" gives
  // 0x6261. With more than four characters the later ones are shifted out and the first four
  // remain. An empty text gives 0.
  for (int i = length - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(text[i]);
  return static_cast<int32_t>(value);
}

// ---------------------------------------------------------------------------
// Files

// The writers run on one thread and call these for every field of every
// table: the unlocked macro stores into the buffer inline, where fputc
// costs a call and a lock test per byte.
void write_le16(uint32_t value, FILE* file) {
  // The low byte goes first whatever the host's byte order: 0x1234 is written as 34 12. Bits above
  // the lower 16 are dropped.
  putc_unlocked(static_cast<int>(value & 0xFF), file);
  putc_unlocked(static_cast<int>((value >> 8) & 0xFF), file);
}

void write_le32(uint32_t value, FILE* file) {
  for (int shift = 0; shift < 32; shift += 8)
    putc_unlocked(static_cast<int>((value >> shift) & 0xFF), file);
}

void write_zeros(uint32_t count, FILE* file) {
  static const unsigned char zeros[65536] = {};
  while (count) {
    // Each write is capped at the size of the static buffer, so 100000 zeros go out as 65536 and
    // then 34464.
    uint32_t chunk = count < sizeof zeros ? count : static_cast<uint32_t>(sizeof zeros);
    fwrite(zeros, 1, chunk, file);
    count -= chunk;
  }
}

void set_output_extension(const char* input_name, char* output_name,
                          const char* extension, report_fn report) {
  // A name already in the buffer is kept, so the caller must set the first byte to zero to have a
  // name derived.
  if (output_name[0]) return;
  const char* dot = strrchr(input_name, '.');
  size_t stem = dot ? static_cast<size_t>(dot - input_name) : strlen(input_name);
  // If the input already ends in the wanted extension, the derived name would be the input's own
  // and the output would overwrite it. A fixed name is used instead.
  if (strcmp(input_name + stem, extension) == 0) {
    if (extension[0])
      report(SEV_WARNING | DIAG_NO_POSITION,
             "file name already ends in `%s': output will be in `vekt.out'",
             extension);
    else
      report(SEV_WARNING | DIAG_NO_POSITION,
             "file name already has no extension: output will be in "
             "`vekt.out'");
    strcpy(output_name, "vekt.out");
    return;
  }
  size_t ext_len = strlen(extension);
  // The terminator needs a byte too, so a derived name of 4095 characters fits and one of 4096 is
  // refused.
  if (stem + ext_len >= FILE_NAME_MAX) {
    report(SEV_FATAL | DIAG_NO_POSITION, "file name longer than %d characters",
           static_cast<int>(FILE_NAME_MAX - 1));
    // Reached only if the report function returns; the copies below must not run with a name that
    // is too long.
    vekt_exit(1);
  }
  // Only the part before the last dot is kept: prog.asm with extension .o copies four bytes and
  // then the extension with its terminator, giving prog.o.
  memcpy(output_name, input_name, stem);
  memcpy(output_name + stem, extension, ext_len + 1);
}

// ---------------------------------------------------------------------------
// Segment numbers

static int32_t segment_counter = 0;

// Numbering starts over at 0, so numbers handed out before a reset will be handed out again.
void seg_reset() { segment_counter = 0; }

int32_t seg_alloc() {
  int32_t s = segment_counter;
  // Steps by two, which leaves the odd number after each result free for its base.
  segment_counter += 2;
  return s;
}

// ---------------------------------------------------------------------------
// Source position

static char* source_name = nullptr;
static unsigned long source_name_changes = 0;
static int32_t source_line = 0;

char* src_set_name(char* name) {
  char* previous = source_name;
  source_name = name;
  // Counted on every call, even when the new name has the same text, so an unchanged count proves
  // an unchanged name but not the reverse.
  ++source_name_changes;
  return previous;
}

unsigned long src_name_changes() { return source_name_changes; }

const char* src_get_name() { return source_name; }

int32_t src_set_line(int32_t n) {
  int32_t previous = source_line;
  source_line = n;
  return previous;
}

int32_t src_get_line() { return source_line; }

int src_position_check(int32_t* line_ref, char** name_ref) {
  // The caller's saved position is compared and brought up to date in one call. A missing name on
  // either side counts as a change of file, so the first call with a null name returns -2.
  if (!source_name || !*name_ref || strcmp(source_name, *name_ref) != 0) {
    // The saved name belongs to the caller's variable and is freed here, so it must be null or a
    // heap string. It gets a copy, not the shared pointer, and so survives the next src_set_name.
    mem_free(*name_ref);
    *name_ref = source_name ? mem_strdup(source_name) : nullptr;
    *line_ref = source_line;
    return -2;
  }
  if (*line_ref != source_line) {
    // Subtracts in 64 bits so that two distant line numbers cannot overflow on the way. A move
    // back to an earlier line gives a negative result.
    int difference = static_cast<int>(static_cast<int64_t>(source_line) -
                                      static_cast<int64_t>(*line_ref));
    *line_ref = source_line;
    return difference;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Keyword search

int name_search(const char* key, const char* const* table, int count) {
  // An empty table makes high -1, so the loop is skipped and the result is -1. Unlike str_icmp,
  // the comparison is case-sensitive.
  int low = 0, high = count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int c = strcmp(key, table[mid]);
    if (c == 0) return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// RAA: a leaf holds RAA_LEAF_SIZE values, a branch RAA_BRANCH_SIZE children.

static constexpr int RAA_LEAF_SIZE = 4096;
// One leaf covers 4096 positions, one branch layer 4194304 and two layers 2^32. That is more than
// a 32-bit position can reach, so a tree never needs a third branch layer.
static constexpr int RAA_BRANCH_SIZE = 1024;

// The layers field tells which union member is in use: zero means values, anything else means
// children. stepsize is the number of positions each slot covers.
struct raa {
  int layers;
  int stepsize;
  union {
    int32_t values[RAA_LEAF_SIZE];
    raa* children[RAA_BRANCH_SIZE];
  };
};

static raa* raa_new_node(int layers) {
  raa* node = static_cast<raa*>(mem_alloc(sizeof(raa)));
  node->layers = layers;
  if (layers == 0) {
    node->stepsize = 1;
    // Zeroed values are what make positions that were never written read as 0.
    memset(node->values, 0, sizeof node->values);
  } else {
    int64_t step = RAA_LEAF_SIZE;
    // A child of a one-layer branch is a leaf of 4096 positions; every further layer multiplies
    // that by 1024.
    for (int i = 1; i < layers; ++i) step *= RAA_BRANCH_SIZE;
    node->stepsize = static_cast<int>(step);
    for (raa*& child : node->children) child = nullptr;
  }
  return node;
}

// Positions 0 .. reach-1 lie within the node.
static int64_t raa_reach(const raa* node) {
  // Computed in 64 bits because two branch layers reach 2^32, which does not fit in an int.
  return static_cast<int64_t>(node->stepsize) *
         (node->layers == 0 ? RAA_LEAF_SIZE : RAA_BRANCH_SIZE);
}

raa* raa_create() { return raa_new_node(0); }

void raa_destroy(raa* root) {
  if (!root) return;
  // Null children end the recursion at once, so unfilled branches need no test here. Only branches
  // are walked, since a leaf's union holds plain values.
  if (root->layers > 0)
    for (raa* child : root->children) raa_destroy(child);
  mem_free(root);
}

int32_t raa_get(const raa* root, int32_t position) {
  // Positions outside the tree read as 0, just like those in a subtree that was never created, so
  // a reader cannot tell an unset entry from a stored zero.
  if (position < 0 || position >= raa_reach(root)) return 0;
  const raa* node = root;
  while (node->layers > 0) {
    // The quotient picks the child and the remainder is the position within it: in a one-layer
    // tree, 5000 goes to slot 1 with 904 left.
    int32_t slot = position / node->stepsize;
    position %= node->stepsize;
    node = node->children[slot];
    if (!node) return 0;
  }
  return node->values[position];
}

raa* raa_write(raa* root, int32_t position, int32_t value) {
  if (position < 0) {
    corelib_report()(SEV_PANIC | DIAG_NO_POSITION,
                     "negative position in raa_write");
    vekt_exit(3);
  }
  // The tree grows at the top. The old root becomes slot 0 of a new branch, where it covers the
  // same positions, so no value moves. The caller must keep the returned root, as the old one may
  // now be a child.
  while (position >= raa_reach(root)) {
    raa* grown = raa_new_node(root->layers + 1);
    grown->children[0] = root;
    root = grown;
  }
  raa* node = root;
  while (node->layers > 0) {
    int slot = position / node->stepsize;
    position %= node->stepsize;
    // Nodes are made only along the path being written, which keeps a sparse array small.
    if (!node->children[slot])
      node->children[slot] = raa_new_node(node->layers - 1);
    node = node->children[slot];
  }
  node->values[position] = value;
  return root;
}

// ---------------------------------------------------------------------------
// SAA.  The header is the first block; it also keeps an index of all blocks
// so that random access finds its block by binary search.

static constexpr int32_t SAA_MAX_BLOCK = 8192;

// The fields length, used and start describe one block: its capacity, its filled bytes and the
// number of bytes in all blocks before it. The header-only fields stay zero in later blocks, so
// the public functions must be given the header.
struct saa {
  saa* next;
  saa* end;         // header only
  saa* read_block;  // header only
  int32_t elem_len;  // header only
  int32_t length;
  int32_t used;
  int32_t start;
  int32_t read_pos;  // header only
  unsigned char* data;
  saa** blocks;  // header only: every block in order
  int32_t block_count;
  int32_t block_room;
};

static saa* saa_new_block(saa* header) {
  saa* block = static_cast<saa*>(mem_alloc(sizeof(saa)));
  memset(block, 0, sizeof *block);
  // Later blocks take their capacity from the header. The header itself starts at 0, and
  // saa_create fills in its size.
  block->length = header ? header->length : 0;
  block->data = nullptr;
  return block;
}

static void saa_add_block(saa* header) {
  saa* last = header->end;
  saa* block = saa_new_block(header);
  block->data = static_cast<unsigned char*>(mem_alloc(
      static_cast<size_t>(header->length)));
  // The last block's fill is final from here on, because appends go only to the end block. That
  // keeps the start values in ascending order for the binary search.
  block->start = last->start + last->used;
  last->next = block;
  header->end = block;
  if (header->block_count == header->block_room) {
    // Doubling keeps the copying cost low, and works because saa_create starts the room at 8,
    // never at zero.
    header->block_room *= 2;
    header->blocks = static_cast<saa**>(mem_realloc(
        header->blocks, sizeof(saa*) * static_cast<size_t>(header->block_room)));
  }
  header->blocks[header->block_count++] = block;
}

saa* saa_create(int32_t elem_len) {
  // A zero length would divide by zero below, and one above the block size would leave blocks with
  // no capacity.
  if (elem_len > SAA_MAX_BLOCK || elem_len <= 0) {
    corelib_report()(SEV_PANIC | DIAG_NO_POSITION, "SAA with huge elements");
    vekt_exit(3);
  }
  saa* header = saa_new_block(nullptr);
  header->elem_len = elem_len;
  // The capacity is rounded down to whole elements: for 12 bytes, 8192 % 12 is 8, so each block
  // holds 8184 bytes or 682 elements.
  header->length = SAA_MAX_BLOCK - SAA_MAX_BLOCK % elem_len;
  header->data = static_cast<unsigned char*>(mem_alloc(
      static_cast<size_t>(header->length)));
  header->end = header;
  header->read_block = header;
  header->block_room = 8;
  header->blocks = static_cast<saa**>(mem_alloc(sizeof(saa*) * 8));
  header->blocks[0] = header;
  header->block_count = 1;
  return header;
}

void saa_destroy(saa* array) {
  if (!array) return;
  // The index is freed before the loop, which frees the header that points to it.
  mem_free(array->blocks);
  for (saa* block = array; block;) {
    saa* next = block->next;
    mem_free(block->data);
    mem_free(block);
    block = next;
  }
}

void* saa_append(saa* array) {
  // Byte appends can leave less room than one element. That tail stays unused and is not counted,
  // as the next block starts at the used count.
  if (array->end->length - array->end->used < array->elem_len)
    saa_add_block(array);
  saa* block = array->end;
  // The element is returned uninitialised for the caller to fill. Blocks never move, so the
  // pointer stays valid until saa_destroy.
  void* element = block->data + block->used;
  block->used += array->elem_len;
  return element;
}

void saa_append_bytes(saa* array, const void* bytes, int32_t n) {
  const unsigned char* src = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    // The end block is fetched again on every turn because saa_add_block replaces it. Data may be
    // split across blocks here, unlike in saa_append.
    saa* block = array->end;
    int32_t room = block->length - block->used;
    if (room == 0) {
      saa_add_block(array);
      continue;
    }
    int32_t chunk = n < room ? n : room;
    if (src) {
      memcpy(block->data + block->used, src, static_cast<size_t>(chunk));
      src += chunk;
    } else {
      // A null source appends n zero bytes.
      memset(block->data + block->used, 0, static_cast<size_t>(chunk));
    }
    block->used += chunk;
    n -= chunk;
  }
}

void saa_rewind(saa* array) {
  // Block and offset together form the single read cursor that all sequential readers share, so
  // two readers cannot interleave on one array.
  array->read_block = array;
  array->read_pos = 0;
}

void* saa_next(saa* array) {
  while (array->read_block &&
         array->read_block->used - array->read_pos < array->elem_len) {
    // A block's remaining bytes are skipped if they are fewer than one element. Once the chain
    // runs out the cursor is null, and later calls return null until a rewind.
    array->read_block = array->read_block->next;
    array->read_pos = 0;
  }
  if (!array->read_block) return nullptr;
  void* element = array->read_block->data + array->read_pos;
  array->read_pos += array->elem_len;
  return element;
}

void* saa_next_chunk(saa* array, int32_t* length_out) {
  saa* block = array->read_block;
  if (!block) {
    *length_out = 0;
    return nullptr;
  }
  // Hands out the unread rest of a block in place, without copying. The length can be 0, as for an
  // empty array, so callers must take the null return as the end.
  void* chunk = block->data + array->read_pos;
  *length_out = block->used - array->read_pos;
  array->read_block = block->next;
  array->read_pos = 0;
  return chunk;
}

void saa_read_bytes(saa* array, void* dest, int32_t n) {
  unsigned char* out = static_cast<unsigned char*>(dest);
  // Stops quietly when the data runs out; the rest of dest is left untouched and no count is
  // returned.
  while (n > 0 && array->read_block) {
    saa* block = array->read_block;
    int32_t avail = block->used - array->read_pos;
    if (avail <= 0) {
      array->read_block = block->next;
      array->read_pos = 0;
      continue;
    }
    int32_t chunk = n < avail ? n : avail;
    memcpy(out, block->data + array->read_pos, static_cast<size_t>(chunk));
    out += chunk;
    n -= chunk;
    array->read_pos += chunk;
  }
}

// The block holding byte `offset` of the whole array, or null past the end.
static saa* saa_find_block(const saa* array, int32_t offset) {
  if (offset < 0) return nullptr;
  int32_t low = 0, high = array->block_count - 1;
  while (low < high) {
    // Rounds up because low is set to mid: with low 0 and high 1, rounding down would give mid 0
    // again and never end.
    int32_t mid = low + (high - low + 1) / 2;
    if (array->blocks[mid]->start <= offset)
      low = mid;
    else
      high = mid - 1;
  }
  // Blocks left partly empty by saa_append share their start with the next
  // one only when empty; step over any that end before the offset.
  saa* block = array->blocks[low];
  while (block && offset >= block->start + block->used) block = block->next;
  return block;
}

// Random access copies in either direction; the cursor's block moves past
// the last block touched, its offset stays.
static void saa_copy_at(saa* array, int32_t offset, unsigned char* bytes,
                        int32_t n, int to_array) {
  saa* block = saa_find_block(array, offset);
  // An offset outside the data copies nothing and leaves the cursor as it was.
  if (!block || n <= 0) return;
  int32_t pos = offset - block->start;
  saa* last = block;
  while (n > 0 && block) {
    int32_t avail = block->used - pos;
    int32_t chunk = n < avail ? n : avail;
    if (chunk > 0) {
      if (to_array)
        memcpy(block->data + pos, bytes, static_cast<size_t>(chunk));
      else
        memcpy(bytes, block->data + pos, static_cast<size_t>(chunk));
      bytes += chunk;
      n -= chunk;
      last = block;
    }
    block = block->next;
    // Only the first block is entered in the middle; the copy continues at the start of each
    // following one.
    pos = 0;
  }
  array->read_block = last->next;
}

void saa_read_at(saa* array, int32_t offset, void* dest, int32_t n) {
  saa_copy_at(array, offset, static_cast<unsigned char*>(dest), n, 0);
}

void saa_write_at(saa* array, int32_t offset, const void* src, int32_t n) {
  // Overwrites existing bytes only and never extends the array, so anything past the end is
  // dropped. The cast just fits the shared helper, which reads from the buffer when the last
  // argument is 1.
  saa_copy_at(array, offset,
              const_cast<unsigned char*>(static_cast<const unsigned char*>(src)),
              n, 1);
}

void saa_write_to_file(saa* array, FILE* file) {
  // The chunks are a few kilobytes each: gathered first, a section of
  // megabytes goes out in a few large writes instead of a system call a
  // chunk.
  static char gathered[64 * 1024];
  size_t used = 0;
  // Writing uses the shared read cursor and leaves it at the end, so a later reader has to rewind.
  saa_rewind(array);
  int32_t length;
  while (void* chunk = saa_next_chunk(array, &length)) {
    if (length <= 0) continue;
    auto n = static_cast<size_t>(length);
    // The buffer is emptied only when the next chunk does not fit: eight full chunks of 8192 bytes
    // fill it and a ninth sends them out.
    if (n > sizeof gathered - used) {
      if (used) fwrite(gathered, 1, used, file);
      used = 0;
    }
    if (n >= sizeof gathered) {
      fwrite(chunk, 1, n, file);
      continue;
    }
    memcpy(gathered + used, chunk, n);
    used += n;
  }
  if (used) fwrite(gathered, 1, used, file);
}

int32_t saa_length(const saa* array) {
  // Earlier blocks are already summed in the last block's start, so no walk over the chain is
  // needed.
  return array->end->start + array->end->used;
}

void close_output_file(FILE* file, report_fn report) {
  // The error flag must be read before fclose, which ends the stream. fclose flushes what is still
  // buffered, so a full disk may show up only in its result.
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0) failed = true;
  if (failed) report(SEV_FATAL | DIAG_NO_POSITION, "error writing output file");
}
