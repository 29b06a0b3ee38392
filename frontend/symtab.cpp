// Symbol table.  Entries, each with its stored name, live in a pool of
// 4096-byte blocks, so nothing moves until symtab_close: output formats keep
// the name pointers they are given.  A hash index over the stored names
// keeps lookups constant-time however many labels a source defines.
#include "frontend/symtab.h"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/corelib.h"
#include "core/name_index.h"
#include "core/settings.h"

int offsets_changed = 0;


namespace {

// Internal flags beside the SYMF_ ones.
constexpr uint8_t SYMF_LABEL = 8;        // defined by a label
constexpr uint8_t SYMF_POSITIONAL = 16;  // value follows label positions
constexpr uint8_t SYMF_BASE_LABEL = 32;  // an ordinary label: locals attach
constexpr uint8_t SYMF_SPECIAL = 64;     // has a GLOBAL/EXTERN special text

constexpr uint32_t NOT_DEFINED = UINT32_MAX;

// Lookups are bound by cache misses on the entries, so an entry is a small
// header with its stored name (base-label prefix + name as written, and a
// zero byte) right behind it: the compare and the value share a line.
struct symbol_entry {
  int32_t segment;
  int32_t offset;
  uint32_t defined_at;  // position in symtab_state::trace, or NOT_DEFINED
  uint16_t name_len;
  uint16_t prefix_len;  // name() + prefix_len is the name as written
  uint8_t flags;

  char* name() { return reinterpret_cast<char*>(this + 1); }
  std::string_view key() { return {name(), name_len}; }
};

static_assert(SYMBOL_NAME_MAX <= UINT16_MAX, "name lengths are 16-bit");

constexpr int POOL_BLOCK_SIZE = 4096;

struct pool_block {
  pool_block* next;
  size_t capacity;
  size_t used;
  char data[1];  // capacity bytes follow
};


// Events of the first pass in chunks that never move: the trace grows to
// a word per definition and per lookup, and a doubling vector would hold
// twice that while it copies.  A word is an entry's address, zero for a
// lookup that found nothing, or, while the first pass runs, the hash of a
// name not defined yet shifted up over a set low bit (entries are
// 4-aligned).
class entry_trace {
 public:
  entry_trace() = default;
  entry_trace(const entry_trace&) = delete;
  entry_trace& operator=(const entry_trace&) = delete;
  // A run that stops on an error exits without symtab_close.
  ~entry_trace() { clear(); }

  size_t size() const { return size_; }
  uintptr_t& operator[](size_t i) { return chunks_[i >> CHUNK_BITS][i & CHUNK_MASK]; }
  void push(uintptr_t event) {
    if ((size_ >> CHUNK_BITS) == chunks_.size())
      chunks_.push_back(static_cast<uintptr_t*>(mem_alloc(CHUNK * sizeof(uintptr_t))));
    (*this)[size_++] = event;
  }
  void clear() {
    for (uintptr_t* chunk : chunks_) mem_free(chunk);
    std::vector<uintptr_t*>().swap(chunks_);
    size_ = 0;
  }

 private:
  static constexpr size_t CHUNK_BITS = 12;  // 32 KB: below the size malloc maps
  static constexpr size_t CHUNK = size_t{1} << CHUNK_BITS;
  static constexpr size_t CHUNK_MASK = CHUNK - 1;
  std::vector<uintptr_t*> chunks_;
  size_t size_ = 0;
};

constexpr uintptr_t TRACE_NAME_HASH = 1;

uintptr_t trace_event(symbol_entry* entry) { return reinterpret_cast<uintptr_t>(entry); }
symbol_entry* trace_entry(uintptr_t event) {
  return event & TRACE_NAME_HASH ? nullptr : reinterpret_cast<symbol_entry*>(event);
}

struct symtab_state {
  bool open = false;
  pool_block* pool_head = nullptr;     // every block, for freeing
  pool_block* pool_current = nullptr;  // where small strings go
  // Open addressing over a power-of-two array of words, each an entry's
  // address (48 bits on every supported host) under 16 bits of its hash:
  // a probe run stays in one cache line, and a lookup costs the miss on
  // the slot and the one on the entry, where a node-based map costs more.
  uint64_t* index = nullptr;
  size_t index_mask = 0;
  size_t index_used = 0;
  const char* last_base_label = "";
  size_t last_base_len = 0;
  // Scratch for a local name's stored form.  It starts with the base label
  // key_base, copied when the base changes, so a lookup copies only the
  // local part.
  std::vector<char> key;
  const char* key_base = nullptr;
  // The entry found last: an expression reference asks for its value and
  // then whether it is external, so the second question skips the index.
  symbol_entry* last_found = nullptr;
  // Every pass after the first defines and looks up the same names in the
  // same order, almost always.  So the first pass records each definition
  // and the result of each lookup, and later passes try the recorded entry
  // before the index.  The index costs two cache misses per name, scattered
  // over all entries; the record is read in order and fetched ahead.
  entry_trace trace;
  size_t next_event = 0;   // where a later pass is in the trace
  bool replaying = false;  // a later pass began: the trace is complete
  // Few names carry a special text; it stays out of the entries.
  std::unordered_map<const symbol_entry*, const char*> special;
};

symtab_state st;

pool_block* pool_new_block(size_t capacity) {
  auto* block = static_cast<pool_block*>(
      mem_alloc(offsetof(pool_block, data) + capacity));
  block->next = st.pool_head;
  block->capacity = capacity;
  block->used = 0;
  st.pool_head = block;
  return block;
}

// need bytes at alignment align from the pool; they live until
// symtab_close.  A request too big for a standard block gets a block of
// its own and leaves the current block in use for the next ones.
char* pool_take(size_t need, size_t align) {
  pool_block* block = st.pool_current;
  size_t start = (block->used + align - 1) & ~(align - 1);
  if (start > block->capacity || block->capacity - start < need) {
    if (need > POOL_BLOCK_SIZE) {
      block = pool_new_block(need);
    } else {
      block = pool_new_block(POOL_BLOCK_SIZE);
      st.pool_current = block;
    }
    start = 0;
  }
  block->used = start + need;
  return block->data + start;
}

// Stores the parts one after another and a zero byte.
const char* name_pool_add(std::string_view a, std::string_view b = {},
                          std::string_view c = {}) {
  char* out = pool_take(a.size() + b.size() + c.size() + 1, 1);
  char* p = out;
  for (std::string_view part : {a, b, c}) {
    if (part.empty()) continue;  // an empty view may hold no address
    memcpy(p, part.data(), part.size());
    p += part.size();
  }
  *p = '\0';
  return out;
}

// A first-pass lookup misses the cache on its entry; an entry that fits a
// cache line is placed within one, so that the compare and the value never
// wait on a second line.
constexpr size_t CACHE_LINE = 64;

char* pool_take_entry(size_t need) {
  constexpr size_t align = alignof(symbol_entry);
  pool_block* block = st.pool_current;
  size_t start = (block->used + align - 1) & ~(align - 1);
  if (need <= CACHE_LINE) {
    uintptr_t at = reinterpret_cast<uintptr_t>(block->data) + start;
    size_t line_room = CACHE_LINE - (at & (CACHE_LINE - 1));
    if (line_room < need) start += line_room;
  }
  // Not in this block: pool_take starts the next one.
  if (start > block->capacity || block->capacity - start < need)
    return pool_take(need, align);
  block->used = start + need;
  return block->data + start;
}

symbol_entry* entry_new(std::string_view key) {
  auto* entry = reinterpret_cast<symbol_entry*>(
      pool_take_entry(sizeof(symbol_entry) + key.size() + 1));
  memcpy(entry->name(), key.data(), key.size());
  entry->name()[key.size()] = '\0';
  entry->name_len = static_cast<uint16_t>(key.size());
  return entry;
}

bool is_local_prefix_char(char c) {
  return c == '.' || (settings.tasm_mode && c == '@');
}

// Local names get the last base label as prefix; "..x" (and "@.x" in TASM
// mode) are special names that stand alone.
bool is_local_name(const char* name) {
  return is_local_prefix_char(name[0]) && name[1] != '.';
}

void set_base_label(symbol_entry* entry) {
  st.last_base_label = entry->name();
  st.last_base_len = entry->name_len;
}

// The stored form of the name; valid until the next call.  A name too long
// to store comes back longer than SYMBOL_NAME_MAX, not necessarily whole.
std::string_view stored_key(const char* name, size_t* prefix_len) {
  if (!is_local_name(name)) {
    *prefix_len = 0;
    return name;
  }
  size_t base = st.last_base_len;
  *prefix_len = base;
  size_t local = strnlen(name, SYMBOL_NAME_MAX + 1);
  if (st.key.size() < base + local) st.key.resize(base + local);
  if (st.key_base != st.last_base_label) {
    memcpy(st.key.data(), st.last_base_label, base);
    st.key_base = st.last_base_label;
  }
  memcpy(st.key.data() + base, name, local);
  return {st.key.data(), base + local};
}


constexpr size_t INDEX_START = 1024;

constexpr uint64_t SLOT_ADDRESS = (uint64_t{1} << 48) - 1;

symbol_entry* slot_entry(uint64_t slot) {
  return reinterpret_cast<symbol_entry*>(static_cast<uintptr_t>(slot & SLOT_ADDRESS));
}

void index_allocate(size_t capacity) {
  st.index = static_cast<uint64_t*>(mem_alloc(capacity * sizeof(uint64_t)));
  memset(st.index, 0, capacity * sizeof(uint64_t));
  st.index_mask = capacity - 1;
}

bool entry_is(symbol_entry* entry, std::string_view key) {
  return entry->name_len == key.size() &&
         memcmp(entry->name(), key.data(), key.size()) == 0;
}

// The slot of key: its entry's, or the free one where it would go.
uint64_t* index_slot_of(std::string_view key, uint64_t h) {
  uint64_t tag = h & ~SLOT_ADDRESS;
  for (size_t i = h & st.index_mask;; i = (i + 1) & st.index_mask) {
    uint64_t* slot = &st.index[i];
    if (!*slot) return slot;
    if ((*slot & ~SLOT_ADDRESS) == tag && entry_is(slot_entry(*slot), key))
      return slot;
  }
}

uint64_t make_slot(symbol_entry* entry, uint64_t h) {
  return (h & ~SLOT_ADDRESS) | (reinterpret_cast<uintptr_t>(entry) & SLOT_ADDRESS);
}

void index_grow() {
  uint64_t* old = st.index;
  size_t old_capacity = st.index_mask + 1;
  index_allocate(old_capacity * 2);
  for (size_t i = 0; i < old_capacity; ++i) {
    if (!old[i]) continue;
    std::string_view key = slot_entry(old[i])->key();
    *index_slot_of(key, name_hash(key)) = old[i];
  }
  mem_free(old);
}

// Entries live until symtab_close and keep their names, so a match on the
// stored name is the entry the index would return.
bool is_last_found(std::string_view key) {
  return st.last_found && entry_is(st.last_found, key);
}

// A name not found forgets the entry found last, as a later pass that
// finds it would: the lookups that reach the trace are the same then.
symbol_entry* index_find(std::string_view key, uint64_t h) {
  uint64_t slot = *index_slot_of(key, h);
  return st.last_found = slot ? slot_entry(slot) : nullptr;
}

// How many events ahead the trace's entries are fetched: far enough to
// cover a miss, near enough to stay in the cache until used.
constexpr size_t TRACE_PREFETCH = 16;

// Positions are 32-bit in the entries; a trace that long stops growing.
bool trace_full() { return st.trace.size() >= NOT_DEFINED; }

symbol_entry* symbol_lookup(const char* name) {
  size_t prefix_len;
  std::string_view key = stored_key(name, &prefix_len);
  if (key.size() > SYMBOL_NAME_MAX) return nullptr;
  if (is_last_found(key)) return st.last_found;
  size_t count = st.trace.size();
  if (!st.replaying || !count) {
    uint64_t h = name_hash(key);
    symbol_entry* found = index_find(key, h);
    if (st.replaying || trace_full()) return found;
    if (found) {
      st.trace.push(trace_event(found));
      return found;
    }
    // Asked again with nothing found in between, a name that a later pass
    // finds is the entry found last by then and costs no event there.
    uintptr_t event = h << 1 | TRACE_NAME_HASH;
    if (!st.trace.size() || st.trace[st.trace.size() - 1] != event || st.last_found)
      st.trace.push(event);
    return nullptr;
  }
  // Past the end the next pass has begun.
  if (st.next_event >= count) st.next_event = 0;
  size_t at = st.next_event++;
  if (at + TRACE_PREFETCH < count)
    __builtin_prefetch(trace_entry(st.trace[at + TRACE_PREFETCH]));
  symbol_entry* recorded = trace_entry(st.trace[at]);
  if (recorded && entry_is(recorded, key)) return st.last_found = recorded;
  symbol_entry* found = index_find(key, name_hash(key));
  st.trace[at] = trace_event(found);
  return found;
}

// symbol_find with create set.  Null (after an error) only for a name too
// long to store.
symbol_entry* symbol_find_create(const char* name, report_fn report) {
  size_t prefix_len;
  std::string_view key = stored_key(name, &prefix_len);
  if (key.size() > SYMBOL_NAME_MAX) {
    report(SEV_ERROR, "symbol name longer than %d characters",
           SYMBOL_NAME_MAX);
    return nullptr;
  }
  if (is_last_found(key)) return st.last_found;
  if (st.replaying && st.next_event < st.trace.size()) {
    symbol_entry* recorded = trace_entry(st.trace[st.next_event]);
    if (recorded && entry_is(recorded, key)) return st.last_found = recorded;
  }
  uint64_t h = name_hash(key);
  uint64_t* slot = index_slot_of(key, h);
  if (*slot) return st.last_found = slot_entry(*slot);
  symbol_entry* entry = entry_new(key);
  entry->segment = SEGMENT_PENDING;
  entry->offset = 0;
  entry->defined_at = NOT_DEFINED;
  entry->prefix_len = static_cast<uint16_t>(prefix_len);
  entry->flags = 0;
  *slot = make_slot(entry, h);
  // Linear probing stays short below three quarters full.
  if (++st.index_used * 4 > (st.index_mask + 1) * 3) index_grow();
  return st.last_found = entry;
}

// A first definition joins the first pass's trace.
void note_defined(symbol_entry* entry) {
  if (st.replaying || trace_full()) return;
  entry->defined_at = static_cast<uint32_t>(st.trace.size());
  st.trace.push(trace_event(entry));
}

// The entry a name's hash (without its top bit) most likely stands for:
// the first one in its probe run with the same tag.  A wrong guess only
// fails the name compare when the lookup comes.
symbol_entry* entry_guess(uint64_t h) {
  constexpr uint64_t TAG = ~SLOT_ADDRESS & (~uint64_t{0} >> 1);
  for (size_t i = h & st.index_mask;; i = (i + 1) & st.index_mask) {
    uint64_t slot = st.index[i];
    if (!slot) return nullptr;
    if ((slot & TAG) == (h & TAG)) return slot_entry(slot);
  }
}

// Forward references of the first pass become the entries defined since,
// all at once, with the index slots fetched ahead: one by one in the next
// pass they would each wait on two cache misses.
void resolve_trace() {
  constexpr size_t AHEAD = 16;
  size_t count = st.trace.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + AHEAD < count) {
      uintptr_t ahead = st.trace[i + AHEAD];
      if (ahead & TRACE_NAME_HASH)
        __builtin_prefetch(&st.index[(ahead >> 1) & st.index_mask]);
    }
    uintptr_t& event = st.trace[i];
    if (event & TRACE_NAME_HASH) event = trace_event(entry_guess(event >> 1));
  }
}

// A definition in a later pass: the trace goes on after its first one,
// which a stray lookup may have overwritten.
void note_updated(symbol_entry* entry) {
  if (!st.replaying) resolve_trace();
  st.replaying = true;
  if (entry->defined_at == NOT_DEFINED) return;
  st.trace[entry->defined_at] = trace_event(entry);
  st.next_event = entry->defined_at + 1;
}

const char* special_of(const symbol_entry* entry) {
  return entry->flags & SYMF_SPECIAL ? st.special.at(entry) : nullptr;
}

// Tells the output format and its debug format about a definition.  The
// debug format gets the name as written, but from the pool so that it may
// keep the pointer.
void announce(symbol_entry* entry, int32_t segment, int32_t offset,
              const char* special, out_format* ofmt) {
  if (!ofmt) return;
  const char* special_text = special ? special : special_of(entry);
  const char* as_written = entry->name() + entry->prefix_len;
  int is_global;
  const char* fmt_name = entry->name();
  if (entry->flags & SYMF_GLOBAL) {
    is_global = 1;
    if (settings.global_prefix[0] || settings.global_suffix[0])
      fmt_name = name_pool_add(settings.global_prefix, entry->key(),
                               settings.global_suffix);
  } else if (entry->flags & SYMF_EXTERNAL) {
    return;
  } else {
    is_global = 0;
  }
  ofmt->fmt_symbol(fmt_name, segment, offset, is_global, special_text);
  if (ofmt->current_debug)
    ofmt->current_debug->dbg_symbol(as_written, segment, offset, is_global,
                                    special_text);
}

}  // namespace

int symtab_open() {
  if (st.open) symtab_close();
  st.pool_current = pool_new_block(POOL_BLOCK_SIZE);
  index_allocate(INDEX_START);
  st.index_used = 0;
  st.last_base_label = "";
  st.last_base_len = 0;
  st.key_base = nullptr;
  st.last_found = nullptr;
  st.next_event = 0;
  st.replaying = false;
  st.open = true;
  return 0;
}

void symtab_close() {
  st.open = false;
  mem_free(st.index);
  st.index = nullptr;
  st.index_mask = 0;
  st.index_used = 0;
  for (pool_block* b = st.pool_head; b;) {
    pool_block* next = b->next;
    mem_free(b);
    b = next;
  }
  st.pool_head = st.pool_current = nullptr;
  st.last_base_label = "";
  st.last_base_len = 0;
  st.last_found = nullptr;
  std::vector<char>().swap(st.key);
  st.key_base = nullptr;
  st.trace.clear();
  st.next_event = 0;
  st.replaying = false;
  st.special.clear();
}

int symbol_value(const char* name, int32_t* segment, int32_t* offset) {
  if (!st.open) return 0;
  symbol_entry* entry = symbol_lookup(name);
  if (!entry || !(entry->flags & SYMF_DEFINED)) return 0;
  *segment = entry->segment;
  *offset = entry->offset;
  return 1;
}

int symbol_is_external(const char* name) {
  if (!st.open) return 0;
  symbol_entry* entry = symbol_lookup(name);
  return entry && (entry->flags & SYMF_EXTERNAL) ? 1 : 0;
}

int symbol_reference(const char* name, int32_t* segment, int32_t* offset,
                     int* is_external) {
  *is_external = 0;
  if (!st.open) return 0;
  symbol_entry* entry = symbol_lookup(name);
  if (!entry) return 0;
  *is_external = (entry->flags & SYMF_EXTERNAL) != 0;
  if (!(entry->flags & SYMF_DEFINED)) return 0;
  *segment = entry->segment;
  *offset = entry->offset;
  return 1;
}

// Later passes fetch ahead along the trace instead.
int symbol_prefetch_pays() { return st.open && !st.replaying; }

void symbol_prefetch(const char* name, size_t length) {
  if (!symbol_prefetch_pays() || !length || is_local_prefix_char(name[0])) return;
  __builtin_prefetch(&st.index[name_hash({name, length}) & st.index_mask]);
}

void symbol_define(const char* name, int32_t segment, int32_t offset,
                   const char* special, int is_label, int is_external,
                   out_format* ofmt, report_fn report) {
  if (!st.open) return;
  symbol_entry* entry = symbol_find_create(name, report);
  if (!entry) return;
  if (entry->flags & SYMF_DEFINED) {
    report(SEV_ERROR, "symbol `%s' redefined", name);
    return;
  }
  entry->flags |= SYMF_DEFINED;
  if (is_external) entry->flags |= SYMF_EXTERNAL;
  if (is_label) entry->flags |= SYMF_LABEL | SYMF_POSITIONAL;

  bool ordinary_label = is_label && !is_local_prefix_char(name[0]);
  if (ordinary_label)
    set_base_label(entry);
  else if (is_local_name(name) && st.last_base_label[0] == '\0')
    report(SEV_ERROR,
           "attempt to define a local label before any non-local labels");

  entry->segment = segment;
  entry->offset = offset;
  if (ordinary_label) entry->flags |= SYMF_BASE_LABEL;
  note_defined(entry);

  // Outside the announcing stage only segment-base symbols, which formats
  // define once when they create a segment, are told at once.
  if (pass_stage == 1 || (!is_label && !is_external && (segment & 1)))
    announce(entry, segment, offset, special, ofmt);
}

void symbol_update(const char* name, int32_t segment, int32_t offset,
                   const char* special, int is_label, int is_external,
                   out_format* ofmt, report_fn report) {
  (void)is_external;
  if (!st.open) return;
  symbol_entry* entry = symbol_find_create(name, report);
  if (!entry) return;
  if (is_label) entry->flags |= SYMF_LABEL | SYMF_POSITIONAL;
  if (!is_local_prefix_char(name[0]) && (entry->flags & SYMF_BASE_LABEL))
    set_base_label(entry);
  note_updated(entry);
  if (entry->offset != offset) {
    offsets_changed = 1;
    entry->offset = offset;
  }
  if (pass_stage == 1) announce(entry, segment, offset, special, ofmt);
}

void symbol_define_common(const char* name, int32_t segment, int32_t size,
                          const char* special, out_format* ofmt,
                          report_fn report) {
  if (!st.open) return;
  symbol_entry* entry = symbol_find_create(name, report);
  if (!entry) return;
  if (entry->flags & SYMF_DEFINED) {
    report(SEV_ERROR, "symbol `%s' redefined", name);
    return;
  }
  entry->flags |= SYMF_DEFINED;
  if (is_local_prefix_char(name[0]))
    report(SEV_ERROR, "attempt to define a local label as a common variable");
  else
    set_base_label(entry);
  entry->segment = segment;
  entry->offset = 0;

  if (!ofmt) return;
  const char* special_text = special ? special : special_of(entry);
  ofmt->fmt_symbol(entry->name(), segment, size, 2, special_text);
  if (ofmt->current_debug)
    ofmt->current_debug->dbg_symbol(entry->name(), segment, size, 2,
                                    special_text);
}

void symbol_mark_global(const char* name, const char* special,
                        report_fn report) {
  if (!st.open) return;
  if (is_local_name(name)) {
    report(SEV_ERROR, "attempt to declare local symbol `%s' as global", name);
    return;
  }
  symbol_entry* entry = symbol_find_create(name, report);
  if (!entry) return;
  if (entry->flags & (SYMF_DEFINED | SYMF_GLOBAL)) return;
  entry->flags = SYMF_GLOBAL | (entry->flags & SYMF_BASE_LABEL);
  if (special) {
    entry->flags |= SYMF_SPECIAL;
    st.special[entry] = name_pool_add(special);
  }
}

symbol_handle symbol_handle_find(const char* name) {
  return st.open ? symbol_lookup(name) : nullptr;
}

int32_t symbol_handle_segment(symbol_handle h) {
  return static_cast<symbol_entry*>(h)->segment;
}

int32_t symbol_handle_offset(symbol_handle h) {
  return static_cast<symbol_entry*>(h)->offset;
}

void symbol_handle_set_offset(symbol_handle h, int32_t offset) {
  static_cast<symbol_entry*>(h)->offset = offset;
}

int symbol_handle_is_label(symbol_handle h) {
  return (static_cast<symbol_entry*>(h)->flags & SYMF_LABEL) != 0;
}

int symbol_handle_is_positional(symbol_handle h) {
  return (static_cast<symbol_entry*>(h)->flags & SYMF_POSITIONAL) != 0;
}

void symbol_handle_set_positional(symbol_handle h, int on) {
  auto* entry = static_cast<symbol_entry*>(h);
  if (on)
    entry->flags |= SYMF_POSITIONAL;
  else
    entry->flags &= ~SYMF_POSITIONAL;
}
