// Symbol table.  Entries live in fixed-size blocks and names in a pool of
// 4096-byte blocks, so neither moves until symtab_close: output formats keep
// the name pointers they are given.  A hash index over the stored names
// keeps lookups constant-time however many labels a source defines.
#include "frontend/symtab.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/corelib.h"
#include "core/settings.h"

int offsets_changed = 0;


namespace {

// Internal flags beside the SYMF_ ones.
constexpr int SYMF_LABEL = 8;        // defined by a label
constexpr int SYMF_POSITIONAL = 16;  // value follows label positions

struct symbol_entry {
  int32_t segment;
  int32_t offset;
  const char* name;     // stored name: base-label prefix + name as written
  const char* special;  // text after ':' in GLOBAL/EXTERN, or null
  int flags;
  int32_t prefix_len;  // name + prefix_len is the name as written
  bool base_label;
};

constexpr int POOL_BLOCK_SIZE = 4096;
constexpr int ENTRY_BLOCK_SIZE = 1024;

struct pool_block {
  pool_block* next;
  size_t capacity;
  size_t used;
  char data[1];  // capacity bytes follow
};

struct entry_block {
  entry_block* next;
  int used;
  symbol_entry entries[ENTRY_BLOCK_SIZE];
};

struct symtab_state {
  bool open = false;
  pool_block* pool_head = nullptr;     // every block, for freeing
  pool_block* pool_current = nullptr;  // where small strings go
  entry_block* entries_head = nullptr;
  entry_block* entries_current = nullptr;
  std::unordered_map<std::string_view, symbol_entry*>* index = nullptr;
  const char* last_base_label = "";
  std::string key;  // scratch for building stored names
  // The entry found last: an expression reference asks for its value and
  // then whether it is external, so the second question skips the index.
  symbol_entry* last_found = nullptr;
  size_t last_found_len = 0;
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

// Stores first followed by second and a zero byte; the copy lives until
// symtab_close.  A string too big for a standard block gets a block of its
// own and leaves the current block in use for the next strings.
const char* name_pool_add(std::string_view first, std::string_view second) {
  size_t need = first.size() + second.size() + 1;
  pool_block* block = st.pool_current;
  if (block->capacity - block->used < need) {
    if (need > POOL_BLOCK_SIZE) {
      block = pool_new_block(need);
    } else {
      block = pool_new_block(POOL_BLOCK_SIZE);
      st.pool_current = block;
    }
  }
  char* out = block->data + block->used;
  memcpy(out, first.data(), first.size());
  memcpy(out + first.size(), second.data(), second.size());
  out[need - 1] = '\0';
  block->used += need;
  return out;
}

symbol_entry* entry_new() {
  if (st.entries_current->used == ENTRY_BLOCK_SIZE) {
    auto* block = static_cast<entry_block*>(mem_alloc(sizeof(entry_block)));
    block->next = nullptr;
    block->used = 0;
    st.entries_current->next = block;
    st.entries_current = block;
  }
  return &st.entries_current->entries[st.entries_current->used++];
}

bool is_local_prefix_char(char c) {
  return c == '.' || (settings.tasm_mode && c == '@');
}

// Local names get the last base label as prefix; "..x" (and "@.x" in TASM
// mode) are special names that stand alone.
bool is_local_name(const char* name) {
  return is_local_prefix_char(name[0]) && name[1] != '.';
}

// The stored form of the name; valid until the next call.
std::string_view stored_key(const char* name, size_t* prefix_len) {
  if (!is_local_name(name)) {
    *prefix_len = 0;
    return name;
  }
  *prefix_len = strlen(st.last_base_label);
  st.key.assign(st.last_base_label);
  st.key.append(name);
  return st.key;
}

// Entries live until symtab_close and keep their names, so a match on the
// stored name is the entry the index would return.
bool is_last_found(std::string_view key) {
  return st.last_found && key.size() == st.last_found_len &&
         memcmp(key.data(), st.last_found->name, key.size()) == 0;
}

void remember_found(symbol_entry* entry, size_t key_len) {
  st.last_found = entry;
  st.last_found_len = key_len;
}

symbol_entry* symbol_lookup(const char* name) {
  size_t prefix_len;
  std::string_view key = stored_key(name, &prefix_len);
  if (key.size() > SYMBOL_NAME_MAX) return nullptr;
  if (is_last_found(key)) return st.last_found;
  auto it = st.index->find(key);
  if (it == st.index->end()) return nullptr;
  remember_found(it->second, key.size());
  return it->second;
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
  auto it = st.index->find(key);
  if (it != st.index->end()) {
    remember_found(it->second, key.size());
    return it->second;
  }
  symbol_entry* entry = entry_new();
  entry->segment = SEGMENT_PENDING;
  entry->offset = 0;
  entry->name = name_pool_add(key, "");
  entry->special = nullptr;
  entry->flags = 0;
  entry->prefix_len = static_cast<int32_t>(prefix_len);
  entry->base_label = false;
  st.index->emplace(std::string_view(entry->name, key.size()), entry);
  remember_found(entry, key.size());
  return entry;
}

// Tells the output format and its debug format about a definition.  The
// debug format gets the name as written, but from the pool so that it may
// keep the pointer.
void announce(symbol_entry* entry, int32_t segment, int32_t offset,
              const char* special, out_format* ofmt) {
  if (!ofmt) return;
  const char* special_text = special ? special : entry->special;
  const char* as_written = entry->name + entry->prefix_len;
  int is_global;
  const char* fmt_name;
  if (entry->flags & SYMF_GLOBAL) {
    is_global = 1;
    std::string decorated = settings.global_prefix;
    decorated += entry->name;
    fmt_name = name_pool_add(decorated, settings.global_suffix);
  } else if (entry->flags & SYMF_EXTERNAL) {
    return;
  } else {
    is_global = 0;
    fmt_name = entry->name;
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
  st.entries_head = static_cast<entry_block*>(mem_alloc(sizeof(entry_block)));
  st.entries_head->next = nullptr;
  st.entries_head->used = 0;
  st.entries_current = st.entries_head;
  st.index = new std::unordered_map<std::string_view, symbol_entry*>();
  st.last_base_label = "";
  st.last_found = nullptr;
  st.open = true;
  return 0;
}

void symtab_close() {
  st.open = false;
  delete st.index;
  st.index = nullptr;
  for (entry_block* b = st.entries_head; b;) {
    entry_block* next = b->next;
    mem_free(b);
    b = next;
  }
  st.entries_head = st.entries_current = nullptr;
  for (pool_block* b = st.pool_head; b;) {
    pool_block* next = b->next;
    mem_free(b);
    b = next;
  }
  st.pool_head = st.pool_current = nullptr;
  st.last_base_label = "";
  st.last_found = nullptr;
  std::string().swap(st.key);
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
    st.last_base_label = entry->name;
  else if (is_local_name(name) && st.last_base_label[0] == '\0')
    report(SEV_ERROR,
           "attempt to define a local label before any non-local labels");

  entry->segment = segment;
  entry->offset = offset;
  entry->base_label = ordinary_label;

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
  if (!is_local_prefix_char(name[0]) && entry->base_label)
    st.last_base_label = entry->name;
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
    st.last_base_label = entry->name;
  entry->segment = segment;
  entry->offset = 0;

  if (!ofmt) return;
  const char* special_text = special ? special : entry->special;
  ofmt->fmt_symbol(entry->name, segment, size, 2, special_text);
  if (ofmt->current_debug)
    ofmt->current_debug->dbg_symbol(entry->name, segment, size, 2, special_text);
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
  entry->flags = SYMF_GLOBAL;
  entry->special = special ? name_pool_add(special, "") : nullptr;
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
