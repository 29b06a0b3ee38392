// Jump relaxation over the records of one pass (see relaxation.h).

#include "driver/relaxation.h"

#include <unordered_map>
#include <vector>

#include "core/corelib.h"
#include "driver/passes.h"
#include "encoder/assemble.h"
#include "frontend/eval.h"
#include "frontend/mnemonics.h"
#include "frontend/symtab.h"
#include "output/formats.h"

namespace {

// The stream of one pass: runs of fixed bytes, labels and jumps, each in
// its segment.  Absolute space has no segment (ABSOLUTE_SPACE): its labels
// never move, since only fixed lines may appear there.
constexpr int32_t ABSOLUTE_SPACE = -1;

enum item_kind : uint8_t { ITEM_FIXED, ITEM_LABEL, ITEM_JUMP, ITEM_SIZED };

struct stream_item {
  item_kind kind;
  int32_t segment;
  uint32_t value;  // fixed byte count, or index of the label or jump
};

struct label_record {
  symbol_handle handle;
  uint32_t position;  // in the latest round
  uint32_t round;     // the round that last set position
  uint32_t value;     // in the passes over the records (emulate_pass)
};

constexpr uint32_t TARGET_HERE = UINT32_MAX;
// Rounds are few in practice (a growth propagates ahead within a round);
// a chain built to need more leaves the program to the passes over the
// source rather than cost rounds times lines.
constexpr uint32_t MAX_ROUNDS = 1000;
// Passes over the records that may finish a relaxation with shrinking lines.
constexpr int FINISHING_PASSES = 64;

struct jump_record {
  symbol_handle target;  // null: the jump's own position (`$')
  uint32_t label;        // index of the target label, or TARGET_HERE
  int32_t addend;        // target = position of the label (or $) + addend
  uint32_t position;
  uint8_t short_size, near_size;
  bool grown;
};

// A line whose size follows only its own position (a TIMES count from `$',
// as ALIGN makes): sized again from its text at every position.
struct sized_record {
  char* text;
  int32_t segment;
  int bits;
  int32_t cpu_level;
  uint32_t position;
  uint32_t size;
};

// What the references of the line so far were.  A line qualifies for the
// records only when its positional references are few and simple.
struct line_refs {
  int total = 0;  // references to values that may move
  int per_operand[MAX_OPERANDS] = {};
  int times = 0;       // in the TIMES count
  int unresolved = 0;  // names not defined
  int named = 0;       // every reference to `$' or a name, moving or not
  int moving_names = 0;  // of total, those to names
  symbol_handle last = nullptr;  // the latest name (null: `$')
};

struct relax_state {
  bool observing = false;
  bool recording = false;
  bool failed = false;
  bool positional_equ = false;
  const instruction* ins = nullptr;
  line_refs refs;
  std::vector<stream_item> stream;
  std::vector<label_record> labels;
  std::vector<jump_record> jumps;
  std::vector<sized_record> sized;
  // Per segment: a jump recorded in it, so that positions from there on
  // may move.
  std::vector<bool> segment_varies;
};

relax_state rs;

void drop_records() {
  std::vector<stream_item>().swap(rs.stream);
  std::vector<label_record>().swap(rs.labels);
  std::vector<jump_record>().swap(rs.jumps);
  for (sized_record& l : rs.sized) mem_free(l.text);
  std::vector<sized_record>().swap(rs.sized);
  std::vector<bool>().swap(rs.segment_varies);
}

void fail() {
  if (!rs.recording || rs.failed) return;
  rs.failed = true;
  drop_records();
}

bool segment_varies(int32_t segment) {
  if (segment < 0) return false;  // absolute space holds fixed lines only
  size_t i = static_cast<uint32_t>(segment) >> 1;
  return i < rs.segment_varies.size() && rs.segment_varies[i];
}

void observe(int kind, const char* name, int found, const int* flags) {
  line_refs& r = rs.refs;
  symbol_handle h = nullptr;
  bool moves;
  if (kind == EVAL_REF_NAME) {
    if (!found) {
      ++r.unresolved;
      return;
    }
    h = symbol_handle_find(name);
    if (!h) return;
    moves = symbol_handle_is_positional(h);
  } else {
    // Only what the recording has seen can tell that `$' stays put; in
    // absolute space it always does, as nothing there may vary.
    moves = !rs.recording ||
            (!in_absolute && segment_varies(assembly_location.segment));
  }
  ++r.named;
  r.last = h;
  if (!moves) return;
  ++r.total;
  if (h) ++r.moving_names;
  if (!rs.ins) return;
  if (!flags) {
    // The parser evaluates TIMES before it reads the mnemonic; data items
    // and INCBIN arguments come after it.
    if (rs.ins->mnemonic == -1) ++r.times;
    return;
  }
  for (int i = 0; i < MAX_OPERANDS; ++i)
    if (flags == &rs.ins->operands[i].operand_flags) ++r.per_operand[i];
}

void add_fixed(int32_t segment, uint32_t size) {
  if (!size) return;
  if (!rs.stream.empty() && rs.stream.back().kind == ITEM_FIXED &&
      rs.stream.back().segment == segment) {
    rs.stream.back().value += size;
    return;
  }
  rs.stream.push_back({ITEM_FIXED, segment, size});
}

void silent(int, const char*, ...) {}

bool is_data(int mnemonic) {
  return (mnemonic >= I_DB && mnemonic <= I_DT) || mnemonic == I_DW;
}

bool is_reservation(int mnemonic) {
  return mnemonic == I_INCBIN ||
         (mnemonic >= I_RESB && mnemonic <= I_RESW);
}

void mark_varies(int32_t segment) {
  size_t i = static_cast<uint32_t>(segment) >> 1;
  if (i >= rs.segment_varies.size()) rs.segment_varies.resize(i + 1, false);
  rs.segment_varies[i] = true;
}

bool is_jump(const instruction* ins) {
  return ins->mnemonic == I_JMP || ins->mnemonic == I_J;
}

// A jump to a label (or to `$') in its own segment: its sizes at a target
// next to it and at one far away.  False when it cannot be recorded.
bool record_jump(instruction* ins, int32_t segment, int32_t start, int bits,
                 int32_t cpu_level) {
  const line_refs& r = rs.refs;
  if (ins->times != 1 || r.named != 1 || segment == NO_SEG) return false;
  operand& target = ins->operands[0];
  int32_t base = start;
  if (r.last) {
    if (!symbol_handle_is_label(r.last) ||
        symbol_handle_segment(r.last) != segment)
      return false;
    base = symbol_handle_offset(r.last);
  }
  int32_t addend = static_cast<int32_t>(static_cast<uint32_t>(target.offset) -
                                        static_cast<uint32_t>(base));
  int32_t value = target.offset;
  target.offset = start;
  int32_t short_size =
      instruction_size(segment, start, bits, cpu_level, ins, silent);
  target.offset = static_cast<int32_t>(static_cast<uint32_t>(start) + 0x40000000u);
  int32_t near_size =
      instruction_size(segment, start, bits, cpu_level, ins, silent);
  target.offset = value;
  if (short_size <= 0 || near_size <= 0 || short_size > 255 || near_size > 255)
    return false;
  if (short_size == near_size) {
    add_fixed(segment, static_cast<uint32_t>(short_size));
    return true;
  }
  rs.stream.push_back({ITEM_JUMP, segment, static_cast<uint32_t>(rs.jumps.size())});
  rs.jumps.push_back({r.last, TARGET_HERE, addend, 0,
                      static_cast<uint8_t>(short_size),
                      static_cast<uint8_t>(near_size), false});
  mark_varies(segment);
  return true;
}

// Whether the line's size cannot follow label positions.
bool size_is_fixed(const instruction* ins, int32_t segment) {
  const line_refs& r = rs.refs;
  // A jump's distance follows its own position too.
  if (is_jump(ins) && ins->operand_count >= 1 && r.named &&
      ins->operands[0].segment == segment && segment != NO_SEG)
    return false;
  if (r.total == 0) return true;
  if (r.times) return false;
  if (is_data(ins->mnemonic)) return true;  // items count alike at any value
  if (is_reservation(ins->mnemonic)) return false;
  // A relocatable value is never a signed byte, an omitted displacement or
  // the constant one; only a jump's distance to it matters.
  for (int i = 0; i < MAX_OPERANDS; ++i)
    if (r.per_operand[i] && ins->operands[i].segment == NO_SEG) return false;
  return true;
}

// The size of the line at position, parsed again with `$' there.
uint32_t sized_line_size(const sized_record& l, uint32_t position) {
  asm_location saved = assembly_location;
  assembly_location.segment = l.segment;
  assembly_location.offset = static_cast<int32_t>(position);
  instruction ins{};
  parse_source_line(1, l.text, &ins, silent, expr_evaluate, nullptr);
  int32_t size = instruction_size(l.segment, static_cast<int32_t>(position),
                                  l.bits, l.cpu_level, &ins, silent);
  instruction_free(&ins);
  assembly_location = saved;
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

// A TIMES count from `$' alone, in a segment, on a line no other
// reference moves.
bool record_sized(const instruction* ins, const char* text, int32_t segment,
                  int32_t start, int32_t size, int bits, int32_t cpu_level) {
  const line_refs& r = rs.refs;
  if (!text || segment == NO_SEG || r.moving_names || r.times != r.total ||
      is_jump(ins) || in_absolute)
    return false;
  sized_record l{mem_strdup(text), segment, bits, cpu_level, 0, 0};
  // Parsing the line again must give what the pass gave.
  if (sized_line_size(l, static_cast<uint32_t>(start)) !=
      static_cast<uint32_t>(size > 0 ? size : 0)) {
    mem_free(l.text);
    return false;
  }
  rs.stream.push_back({ITEM_SIZED, segment, static_cast<uint32_t>(rs.sized.size())});
  rs.sized.push_back(l);
  mark_varies(segment);
  return true;
}

// Segments are even numbers from 0; a cursor per segment.
struct cursors {
  std::vector<uint32_t> now, before;
  uint32_t* at(std::vector<uint32_t>& v, int32_t segment) {
    size_t i = static_cast<uint32_t>(segment) >> 1;
    if (i >= v.size()) v.resize(i + 1, 0);
    return &v[i];
  }
};

// The target of a jump from the positions of the latest round.
uint32_t target_of(const jump_record& j) {
  uint32_t base = j.label == TARGET_HERE ? j.position : rs.labels[j.label].position;
  return base + static_cast<uint32_t>(j.addend);
}

bool out_of_short_range(const jump_record& j, uint32_t target) {
  int32_t distance = static_cast<int32_t>(target - (j.position + j.short_size));
  return distance < -128 || distance > 127;
}

// One round over the stream: positions with the sizes of this round, jumps
// out of range grown.  A forward target is not reached yet: its position
// of the last round plus what its segment has grown since is a lower bound
// of where it will be, so a jump too short for that bound is too short in
// any case; a bound behind the jump proves nothing.
bool relax_round(uint32_t round) {
  cursors c;
  bool grown = false;
  bool resized = false;
  for (const stream_item& item : rs.stream) {
    if (item.segment == ABSOLUTE_SPACE) continue;
    uint32_t* now = c.at(c.now, item.segment);
    uint32_t* before = c.at(c.before, item.segment);
    switch (item.kind) {
      case ITEM_FIXED:
        *now += item.value;
        *before += item.value;
        break;
      case ITEM_LABEL: {
        label_record& l = rs.labels[item.value];
        l.position = *now;
        l.round = round;
        break;
      }
      case ITEM_SIZED: {
        sized_record& l = rs.sized[item.value];
        l.position = *now;
        uint32_t size = sized_line_size(l, *now);
        *before += l.size;
        *now += size;
        if (size != l.size) resized = true;
        l.size = size;
        break;
      }
      case ITEM_JUMP: {
        jump_record& j = rs.jumps[item.value];
        j.position = *now;
        uint32_t size_before = j.grown ? j.near_size : j.short_size;
        if (!j.grown) {
          bool exact = j.label == TARGET_HERE || rs.labels[j.label].round == round;
          bool break_bound = false;
          uint32_t target = target_of(j);
          // Lines sized by position may shrink: then nothing bounds a
          // target ahead.
          if (!exact && !rs.sized.empty()) break_bound = true;
          if (!exact) target += *now - *before;
          int32_t distance =
              static_cast<int32_t>(target - (*now + j.short_size));
          if ((distance > 127 && !break_bound) || (exact && distance < -128)) {
            j.grown = true;
            grown = true;
          }
        }
        *now += j.grown ? j.near_size : j.short_size;
        *before += size_before;
        break;
      }
    }
  }
  return grown || resized;
}

// After a round that grew nothing every position is exact: grows what the
// bounds could not prove too short.
bool grow_on_exact_positions() {
  bool grown = false;
  for (jump_record& j : rs.jumps)
    if (!j.grown && out_of_short_range(j, target_of(j))) grown = j.grown = true;
  return grown;
}

// Whether every jump has the size the encoder gives it at the settled
// positions: with lines that shrink, a jump grown earlier may fit short
// again, and the passes over the source would then move labels.
bool consistent() {
  for (const jump_record& j : rs.jumps)
    if (j.grown != out_of_short_range(j, target_of(j))) return false;
  return true;
}

bool resolve_targets() {
  std::unordered_map<symbol_handle, uint32_t> index;
  index.reserve(rs.labels.size());
  for (uint32_t i = 0; i < rs.labels.size(); ++i)
    if (!index.emplace(rs.labels[i].handle, i).second) return false;
  for (jump_record& j : rs.jumps) {
    if (!j.target) continue;
    auto it = index.find(j.target);
    if (it == index.end()) return false;  // defined in no recorded segment
    j.label = it->second;
  }
  return true;
}

}  // namespace

void relax_pass_begin(bool record) {
  relax_reset();
  rs.observing = true;
  rs.recording = record;
  eval_set_reference_observer(observe);
}

void relax_line_fetched(const instruction* ins) {
  if (rs.refs.total || rs.refs.unresolved) fail();  // from the preprocessor
  rs.refs = line_refs{};
  rs.ins = ins;
}

void relax_record_line(instruction* ins, const char* text, int32_t segment,
                       int32_t start, int32_t size, int bits,
                       int32_t cpu_level) {
  if (rs.recording && !rs.failed) {
    int32_t space = segment == NO_SEG ? ABSOLUTE_SPACE : segment;
    if (rs.refs.unresolved || ins->has_forward_ref) {
      fail();
    } else if (size_is_fixed(ins, segment)) {
      add_fixed(space, size > 0 ? static_cast<uint32_t>(size) : 0);
    } else if (is_jump(ins)
                   ? !record_jump(ins, segment, start, bits, cpu_level)
                   : !record_sized(ins, text, segment, start, size, bits,
                                   cpu_level)) {
      fail();
    }
  }
  rs.refs = line_refs{};
}

void relax_record_equ(const instruction* ins) {
  if (rs.refs.total || rs.refs.unresolved) {
    if (ins->label_name) {
      if (symbol_handle h = symbol_handle_find(ins->label_name))
        symbol_handle_set_positional(h, 1);
    }
    rs.positional_equ = true;
  }
  rs.refs = line_refs{};
}

void relax_record_directive() {
  if (rs.refs.total || rs.refs.unresolved) fail();
  rs.refs = line_refs{};
}

void relax_define_label(const char* name, int32_t segment, int32_t offset,
                        const char* special, int is_label, int is_external,
                        out_format* ofmt, report_fn report) {
  symbol_update(name, segment, offset, special, is_label, is_external, ofmt,
                report);
  if (!rs.recording || rs.failed || !is_label) return;  // EQU: no place
  symbol_handle h = symbol_handle_find(name);
  if (!h) return fail();
  if (in_absolute) {  // fixed: nothing there may vary
    symbol_handle_set_positional(h, 0);
    return;
  }
  if (symbol_handle_segment(h) != segment) return fail();
  // Nothing before it in its segment may move: neither may the label.
  if (!segment_varies(segment)) symbol_handle_set_positional(h, 0);
  rs.stream.push_back({ITEM_LABEL, segment, static_cast<uint32_t>(rs.labels.size())});
  rs.labels.push_back({h, 0, 0, 0});
}

namespace {

// One pass over the source as the optimisation passes make it, over the
// records: each jump decides afresh against the label values of the
// moment (this pass's behind it, the last pass's ahead).  True when a
// label moved.
bool emulate_pass() {
  cursors c;
  bool moved = false;
  for (const stream_item& item : rs.stream) {
    if (item.segment == ABSOLUTE_SPACE) continue;
    uint32_t* now = c.at(c.now, item.segment);
    switch (item.kind) {
      case ITEM_FIXED: *now += item.value; break;
      case ITEM_LABEL: {
        label_record& l = rs.labels[item.value];
        if (l.value != *now) moved = true;
        l.value = *now;
        break;
      }
      case ITEM_JUMP: {
        const jump_record& j = rs.jumps[item.value];
        uint32_t base = j.label == TARGET_HERE ? *now : rs.labels[j.label].value;
        int32_t distance = static_cast<int32_t>(
            base + static_cast<uint32_t>(j.addend) - (*now + j.short_size));
        *now += distance < -128 || distance > 127 ? j.near_size : j.short_size;
        break;
      }
      case ITEM_SIZED: *now += sized_line_size(rs.sized[item.value], *now); break;
    }
  }
  return moved;
}

// Passes over the records from the label values in place until one moves
// no label (true) or passes_left have run.
bool settle_as_passes(int passes_left, bool moved) {
  for (; moved && passes_left > 0; --passes_left) moved = emulate_pass();
  return !moved;
}

// Where the passes over the source would settle within passes_left more
// passes, if they do.
bool settle_as_source_passes(int passes_left, bool moved) {
  for (label_record& l : rs.labels)
    l.value = static_cast<uint32_t>(symbol_handle_offset(l.handle));
  return settle_as_passes(passes_left, moved);
}

// Grows jumps from short until all fit.  Over jumps alone the result is
// one the encoder confirms; with lines that shrink, a jump grown early may
// fit short at the end, and passes over the records from there settle it.
bool relax() {
  // Jumps only grow and lines sized by position follow at once, so the
  // rounds end; the cap bounds the time.
  uint32_t round = 0;
  do {
    while (relax_round(++round) && round < MAX_ROUNDS) {
    }
  } while (round < MAX_ROUNDS && grow_on_exact_positions());
  if (round >= MAX_ROUNDS) return false;
  for (label_record& l : rs.labels) l.value = l.position;
  if (consistent()) return true;
  return settle_as_passes(FINISHING_PASSES, true);
}

}  // namespace

int relax_pass_end(int passes_left, bool moved) {
  eval_set_reference_observer(nullptr);
  bool usable = rs.recording && !rs.failed && resolve_targets();
  int result = RELAX_FAILED;
  // Over jumps alone the relaxation ends on the smallest sizing, never
  // above where the passes would settle.  Lines sized by position can
  // shrink, so there several sizings may hold: the one the passes reach
  // stays, and the relaxation only settles what they would not.
  if (usable && (rs.sized.empty() ? relax()
                                  : settle_as_source_passes(passes_left, moved) || relax())) {
    bool changed = false;
    for (const label_record& l : rs.labels) {
      int32_t value = static_cast<int32_t>(l.value);
      if (symbol_handle_offset(l.handle) != value) {
        symbol_handle_set_offset(l.handle, value);
        changed = true;
      }
    }
    result = changed && rs.positional_equ ? RELAX_SETTLE_EQU : RELAX_SETTLED;
  }
  relax_reset();
  return result;
}

void relax_reset() {
  eval_set_reference_observer(nullptr);
  rs.observing = false;
  rs.recording = false;
  rs.failed = false;
  rs.positional_equ = false;
  rs.ins = nullptr;
  rs.refs = line_refs{};
  drop_records();
}
