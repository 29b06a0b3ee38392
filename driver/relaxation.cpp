// Jump relaxation over the records of one pass (see relaxation.h).

#include "driver/relaxation.h"

#include <unordered_map>
#include <vector>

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

enum item_kind : uint8_t { ITEM_FIXED, ITEM_LABEL, ITEM_JUMP };

struct stream_item {
  item_kind kind;
  int32_t segment;
  uint32_t value;  // fixed byte count, or index of the label or jump
};

struct label_record {
  symbol_handle handle;
  uint32_t position;  // in the latest round
  uint32_t round;     // the round that last set position
};

constexpr uint32_t TARGET_HERE = UINT32_MAX;

struct jump_record {
  symbol_handle target;  // null: the jump's own position (`$')
  uint32_t label;        // index of the target label, or TARGET_HERE
  int32_t addend;        // target = position of the label (or $) + addend
  uint32_t position;
  uint8_t short_size, near_size;
  bool grown;
};

// What the references of the line so far were.  A line qualifies for the
// records only when its positional references are few and simple.
struct line_refs {
  int total = 0;  // references to values that may move
  int per_operand[MAX_OPERANDS] = {};
  int times = 0;       // in the TIMES count
  int unresolved = 0;  // names not defined
  int named = 0;       // every reference to `$' or a name, moving or not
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
  // Per segment: a jump recorded in it, so that positions from there on
  // may move.
  std::vector<bool> segment_varies;
};

relax_state rs;

void fail() {
  if (!rs.recording || rs.failed) return;
  rs.failed = true;
  std::vector<stream_item>().swap(rs.stream);
  std::vector<label_record>().swap(rs.labels);
  std::vector<jump_record>().swap(rs.jumps);
  std::vector<bool>().swap(rs.segment_varies);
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
    moves = in_absolute || segment_varies(assembly_location.segment);
  }
  ++r.named;
  r.last = h;
  if (!moves) return;
  ++r.total;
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
  size_t i = static_cast<uint32_t>(segment) >> 1;
  if (i >= rs.segment_varies.size()) rs.segment_varies.resize(i + 1, false);
  rs.segment_varies[i] = true;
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
      case ITEM_JUMP: {
        jump_record& j = rs.jumps[item.value];
        j.position = *now;
        uint32_t size_before = j.grown ? j.near_size : j.short_size;
        if (!j.grown) {
          bool exact = j.label == TARGET_HERE || rs.labels[j.label].round == round;
          uint32_t target = target_of(j);
          if (!exact) target += *now - *before;
          int32_t distance =
              static_cast<int32_t>(target - (*now + j.short_size));
          if (distance > 127 || (exact && distance < -128)) {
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
  return grown;
}

// After a round that grew nothing every position is exact: grows what the
// bounds could not prove too short.
bool grow_on_exact_positions() {
  bool grown = false;
  for (jump_record& j : rs.jumps)
    if (!j.grown && out_of_short_range(j, target_of(j))) grown = j.grown = true;
  return grown;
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

void relax_record_line(instruction* ins, int32_t segment, int32_t start,
                       int32_t size, int bits, int32_t cpu_level) {
  if (rs.recording && !rs.failed) {
    int32_t space = segment == NO_SEG ? ABSOLUTE_SPACE : segment;
    if (rs.refs.unresolved || ins->has_forward_ref) {
      fail();
    } else if (size_is_fixed(ins, segment)) {
      add_fixed(space, size > 0 ? static_cast<uint32_t>(size) : 0);
    } else if (!is_jump(ins) ||
               !record_jump(ins, segment, start, bits, cpu_level)) {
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
  if (in_absolute) return;  // fixed: nothing there may vary
  if (symbol_handle_segment(h) != segment) return fail();
  // Nothing before it in its segment may move: neither may the label.
  if (!segment_varies(segment)) symbol_handle_set_positional(h, 0);
  rs.stream.push_back({ITEM_LABEL, segment, static_cast<uint32_t>(rs.labels.size())});
  rs.labels.push_back({h, 0, 0});
}

int relax_pass_end() {
  eval_set_reference_observer(nullptr);
  bool usable = rs.recording && !rs.failed && resolve_targets();
  int result = RELAX_FAILED;
  if (usable) {
    // Every round grows a jump or ends the loop; the forward bound makes
    // cascades travel through a whole round at once.
    uint32_t round = 0;
    do {
      while (relax_round(++round)) {
      }
    } while (grow_on_exact_positions());
    bool moved = false;
    for (const label_record& l : rs.labels) {
      int32_t position = static_cast<int32_t>(l.position);
      if (symbol_handle_offset(l.handle) != position) {
        symbol_handle_set_offset(l.handle, position);
        moved = true;
      }
    }
    result = moved && rs.positional_equ ? RELAX_SETTLE_EQU : RELAX_SETTLED;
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
  std::vector<stream_item>().swap(rs.stream);
  std::vector<label_record>().swap(rs.labels);
  std::vector<jump_record>().swap(rs.jumps);
  std::vector<bool>().swap(rs.segment_varies);
}
