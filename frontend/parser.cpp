// The line parser: label, prefixes, TIMES, mnemonic, then either the
// operands (classified by operand type word, effective addresses split into
// base, index, scale and displacement) or the data items of DB..DT and
// INCBIN.
#include "frontend/parser.h"

#include <cstring>

#include "core/corelib.h"
#include "core/settings.h"
#include "frontend/mnemonics.h"
#include "frontend/eval.h"
#include "frontend/float_const.h"
#include "frontend/keywords.h"
#include "frontend/mnemonic_suggest.h"
#include "frontend/scanner.h"

int data_element_width(int mnemonic) {
  switch (mnemonic) {
    case I_DB: return 1;
    case I_DW: return 2;
    case I_DD: return 4;
    case I_DQ: return 8;
    case I_DT: return 10;
    default: return 0;
  }
}

namespace {

out_format* parser_ofmt = nullptr;
asm_location* parser_location = nullptr;
bool parser_whole_data_lines = false;

// What one call of parse_source_line works with.
struct line_parse {
  instruction* ins;
  report_fn report;
  evaluator_fn evaluate;
  token tok;
  int critical;
};

int next_token(line_parse& p) { return line_scan(nullptr, &p.tok); }

bool is_register_term(const expr_term* e) {
  return e->type > 0 && e->type < TERM_UNKNOWN;
}

bool is_segment_register_token(const token& tok) {
  return tok.type == TK_REGISTER && register_is_segment(tok.value);
}

// Peeks whether a ',' or the end of the line comes next.
bool comma_or_end_follows() {
  char* saved = line_scan_pos;
  token peek;
  int type = line_scan(nullptr, &peek);
  line_scan_pos = saved;
  return type == ',' || type == TK_END || type == ';';
}

void add_prefix(line_parse& p, int code) {
  instruction* ins = p.ins;
  if (ins->prefix_count == MAX_PREFIXES) {
    p.report(SEV_ERROR, "instruction has more than %d prefixes",
             MAX_PREFIXES);
    return;
  }
  ins->prefix_list[ins->prefix_count++] = code;
}

// Every operand slot starts a line as this, parsed or not: the encoder and
// the pass loop read slots past the operand count.
constexpr operand blank_operand = {
    .type = 0, .addr_size = 0, .base_reg = -1, .index_reg = -1, .scale = 0,
    .hint_base = 0, .hint_kind = 0, .segment = NO_SEG, .offset = 0,
    .wrt = NO_SEG, .ea_flags = 0, .operand_flags = 0};

// Data item records live in chunks that every line reuses from the start:
// a line's items are dead once the next line is parsed (like the label
// name, which is a scanner copy), so they cost neither an allocation nor a
// free each.
constexpr size_t ITEM_CHUNK_SIZE = 8192;
// The largest record is a float item with its ten bytes.
static_assert(sizeof(data_item) + 16 <= ITEM_CHUNK_SIZE);

struct item_chunk {
  item_chunk* next;
  alignas(data_item) unsigned char bytes[ITEM_CHUNK_SIZE];
};

item_chunk* first_item_chunk = nullptr;
item_chunk* current_item_chunk = nullptr;
size_t item_chunk_used = 0;

[[gnu::noinline]] void* item_room_slow(size_t need) {
  item_chunk** next = current_item_chunk ? &current_item_chunk->next : &first_item_chunk;
  if (!*next) {
    *next = static_cast<item_chunk*>(mem_alloc(sizeof(item_chunk)));
    (*next)->next = nullptr;
  }
  current_item_chunk = *next;
  item_chunk_used = need;
  return current_item_chunk->bytes;
}

void* item_room(size_t size) {
  const size_t need = (size + alignof(data_item) - 1) & ~(alignof(data_item) - 1);
  if (current_item_chunk && ITEM_CHUNK_SIZE - item_chunk_used >= need) {
    void* room = current_item_chunk->bytes + item_chunk_used;
    item_chunk_used += need;
    return room;
  }
  return item_room_slow(need);
}

void reset_items() {
  current_item_chunk = first_item_chunk;
  item_chunk_used = 0;
}

void free_data_items(instruction* ins) { ins->data_items = nullptr; }

// Ends the line: nothing will be assembled for it.
instruction* fail_line(line_parse& p) {
  free_data_items(p.ins);
  p.ins->mnemonic = -1;
  return p.ins;
}

void skip_to_comma_or_end(line_parse& p) {
  while (p.tok.type != ',' && p.tok.type != TK_END) next_token(p);
}

// Splits a memory operand's vector into base, index, scale, displacement,
// segment and WRT.  Whether the registers can really serve as base or index
// is the encoder's question.
bool decompose_address(line_parse& p, const expr_term* e, operand* op) {
  op->base_reg = -1;
  op->index_reg = -1;
  op->scale = 0;
  op->offset = 0;
  op->segment = NO_SEG;
  op->wrt = NO_SEG;

  if (is_register_term(e)) {
    if (e->value == 1) {
      op->base_reg = e->type;
    } else {
      op->index_reg = e->type;
      op->scale = e->value;
    }
    e++;
    if (is_register_term(e)) {
      if (op->base_reg != -1) {
        op->index_reg = e->type;
        op->scale = e->value;
      } else if (e->value != 1) {
        p.report(SEV_ERROR, "dravik-p-592-invalid effective address");
        return false;
      } else {
        op->base_reg = e->type;
      }
      e++;
      if (is_register_term(e)) {
        p.report(SEV_ERROR, "dravik-p-603-invalid effective address");
        return false;
      }
    }
  }

  // A forward reference: the displacement is not known in this pass.
  if (e->type == TERM_UNKNOWN || e->type == 0) return true;

  if (e->type == TERM_NUMBER) {
    op->offset = e->value;
    e++;
  }
  if (e->type == TERM_WRT) {
    op->wrt = e->value;
    e++;
  }
  if (e->type != 0 && e->type < TERM_SEGBASE) {
    p.report(SEV_ERROR, "dravik-p-630-invalid effective address");
    return false;
  }
  while (e->type != 0 && e->value == 0) e++;
  if (e->type != 0) {
    if (e->value != 1) {
      p.report(SEV_ERROR, "dravik-p-637-invalid effective address");
      return false;
    }
    op->segment = e->type - TERM_SEGBASE;
    e++;
  }
  while (e->type != 0 && e->value == 0) e++;
  if (e->type != 0) {
    p.report(SEV_ERROR, "dravik-p-650-invalid effective address");
    return false;
  }
  return true;
}

operand_type size_bits(int special) {
  switch (special) {
    case S_BYTE: return OT_SIZE8;
    case S_WORD: return OT_SIZE16;
    case S_DWORD:
    case S_LONG: return OT_SIZE32;
    case S_QWORD: return OT_SIZE64;
    case S_TWORD: return OT_SIZE80;
    default: return 0;
  }
}

// The size word right after '[' or '&'.
void read_address_size_word(line_parse& p, operand* op, bool* size_set) {
  int word = p.tok.value;
  if (settings.tasm_mode) {
    // TASM writes the operand size inside the brackets.
    operand_type size = size_bits(word);
    if (!size) {
      p.report(SEV_ERROR, "invalid operand size specification");
    } else if (!*size_set) {
      op->type |= size;
      *size_set = true;
    }
    return;
  }
  switch (word) {
    case S_BYTE: op->ea_flags |= EAM_DISP8; break;
    case S_WORD:
      op->addr_size = 16;
      op->ea_flags |= EAM_DISPFULL;
      break;
    case S_DWORD:
    case S_LONG:
      op->addr_size = 32;
      op->ea_flags |= EAM_DISPFULL;
      break;
    case S_NOSPLIT: op->ea_flags |= EAM_NOSPLIT; break;
    case S_QWORD:
      // A 64-bit absolute address: only the moffs forms of mov take one.
      if (!frontend_mode.long_mode) {
        p.report(SEV_ERROR, "invalid size specification in effective address");
        break;
      }
      op->addr_size = 64;
      op->ea_flags |= EAM_DISPFULL;
      break;
    case S_REL: op->ea_flags = (op->ea_flags & ~EAM_ABS) | EAM_REL; break;
    case S_ABS: op->ea_flags = (op->ea_flags & ~EAM_REL) | EAM_ABS; break;
    default:
      p.report(SEV_ERROR, "invalid size specification in effective address");
  }
}

bool register_operand(line_parse& p, int reg, operand* op);

void immediate_operand(operand* op, int64_t offset, int32_t segment,
                       int32_t wrt, bool scalar) {
  op->type |= OT_IMM;
  op->offset = offset;
  op->segment = segment;
  op->wrt = wrt;
  if (scalar) {
    if (op->offset == 1) op->type |= OT_ONE;
    if (settings.optimize_level >= 0 && !(op->type & OT_STRICT) &&
        op->offset >= -128 && op->offset <= 127)
      op->type |= OT_SBYTE;
  }
}

// Classifies a value that is not a memory reference.  False after an error
// that ends the line.
bool classify_value(line_parse& p, const expr_term* value, operand* op) {
  if (vec_is_unknown(value)) {
    op->type |= OT_IMM;
    op->offset = 0;
    op->segment = NO_SEG;
    op->wrt = NO_SEG;
    return true;
  }
  if (vec_is_relocatable(value)) {
    immediate_operand(op, vec_number(value), vec_segment(value),
                      vec_wrt(value), vec_is_scalar(value));
    return true;
  }

  bool is_register = is_register_term(value) && value[0].value == 1;
  if (is_register) {
    for (const expr_term* e = value + 1; e->type != 0; e++)
      if (e->value != 0) is_register = false;
  }
  if (!is_register) {
    p.report(SEV_ERROR, "invalid operand type");
    return false;
  }
  return register_operand(p, value[0].type, op);
}

// A register operand.  False after an error that ends the line.
bool register_operand(line_parse& p, int reg, operand* op) {
  operand_type reg_class = register_class(reg);
  if (!reg_class) {  // rip names a place, not an operand
    p.report(SEV_ERROR, "invalid operand type");
    return false;
  }
  operand_type keywords = op->type & ~OT_TO;
  if (keywords && (keywords & OT_SIZE_MASK) &&
      (keywords & OT_SIZE_MASK) != (reg_class & OT_SIZE_MASK))
    p.report(SEV_WARNING | DIAG_SKIP_FINAL,
             "register size specification ignored");
  op->type = (op->type & OT_TO) | OT_REG | reg_class;
  op->base_reg = reg;
  return true;
}

// "[reg]", "[reg+n]" and "[reg-n]" with a plain number n, the most common
// addresses: the vector and hints the evaluator would give for them, with
// the ']' as the current token.  Null for anything else, nothing scanned.
expr_term* simple_address(line_parse& p, expr_term* vector, ea_hint* hints) {
  const int reg = static_cast<int>(p.tok.value);
  if (p.tok.type != TK_REGISTER || reg < 1 || reg >= TERM_UNKNOWN) return nullptr;
  int64_t displacement = 0;
  const int form = line_scan_address_end(&displacement, &p.tok);
  if (!form) return nullptr;
  vector[0] = {reg, 1};
  vector[1] = {TERM_NUMBER, displacement};
  vector[form].type = 0;
  hints->base = reg;
  hints->kind = 1;
  return vector;
}

// One operand, starting at its first token (not the end of the line).
// Leaves the separator after it as the current token.  False after an
// error that ends the line.  The slot is still blank from the start of the
// line.
bool parse_operand(line_parse& p, operand* op) {
  instruction* ins = p.ins;

  bool size_set = false;
  while (p.tok.type == TK_SPECIAL) {
    int word = p.tok.value;
    operand_type size = size_bits(word);
    if (size) {
      if (!size_set) op->type |= size;
      size_set = true;
    } else {
      switch (word) {
        case S_FAR: op->type |= OT_FAR; break;
        case S_NEAR: op->type |= OT_NEAR; break;
        case S_SHORT: op->type |= OT_SHORT; break;
        case S_STRICT: op->type |= OT_STRICT; break;
        case S_TO: op->type |= OT_TO; break;
        default: p.report(SEV_ERROR, "invalid operand size specification");
      }
    }
    next_token(p);
  }

  bool memory = p.tok.type == '[' || p.tok.type == '&';
  bool bracket = p.tok.type == '[';
  if (memory) {
    next_token(p);
    if (p.tok.type == TK_SPECIAL) {
      read_address_size_word(p, op, &size_set);
      next_token(p);
      // 64-bit mode adds rel and abs, which combine with a size word.
      while (frontend_mode.long_mode && p.tok.type == TK_SPECIAL) {
        read_address_size_word(p, op, &size_set);
        next_token(p);
      }
    }
  } else if (p.tok.type == TK_REGISTER && p.tok.value >= LONG_OPERAND_FIRST &&
             comma_or_end_follows()) {
    // Registers that never appear in an address have no expression term.
    if (!register_operand(p, p.tok.value, op)) return false;
    next_token(p);
    if (p.tok.type == ':') {
      p.report(SEV_ERROR, "invalid operand type");
      return false;
    }
    return true;
  }

  if ((op->type & OT_FAR) && !memory && ins->mnemonic != I_JMP &&
      ins->mnemonic != I_CALL)
    p.report(SEV_ERROR, "invalid use of FAR operand specifier");

  // A lone register or number, the most common operands, classified as
  // its evaluated vector would be, without evaluating.
  if (!memory) {
    const token first = p.tok;
    const bool lone_register = first.type == TK_REGISTER && first.value >= 1 &&
                               first.value < TERM_UNKNOWN;
    if ((lone_register || first.type == TK_NUMBER) && line_scan_item_end(&p.tok)) {
      if (lone_register) return register_operand(p, first.value, op);
      immediate_operand(op, eval_value_bits() == 64
                                ? first.value
                                : static_cast<int32_t>(static_cast<uint32_t>(first.value)),
                        NO_SEG, NO_SEG, true);
      return true;
    }
  }

  ea_hint hints;
  expr_term simple[3];
  expr_term* value = bracket ? simple_address(p, simple, &hints) : nullptr;
  if (!value)
    value = p.evaluate(line_scan, nullptr, &p.tok, &op->operand_flags,
                       p.critical, p.report, &hints);
  if (!value) return false;
  if (op->operand_flags & OPF_FORWARD) ins->has_forward_ref = 1;

  bool fs_gs_override = false;
  if (memory && p.tok.type == ':') {
    if (is_register_term(value) && value[0].value == 1 &&
        value[1].type == 0 && register_is_segment(value[0].type)) {
      add_prefix(p, value[0].type);
      fs_gs_override = value[0].type == R_FS || value[0].type == R_GS;
    }
    else
      p.report(SEV_ERROR, "invalid segment override");
    next_token(p);
    while (p.tok.type == TK_SPECIAL) {
      switch (p.tok.value) {
        case S_DWORD:
        case S_LONG: op->addr_size = 32; break;
        case S_WORD: op->addr_size = 16; break;
        case S_QWORD:
        case S_REL:
        case S_ABS:
          if (frontend_mode.long_mode) {
            read_address_size_word(p, op, &size_set);
            break;
          }
          [[fallthrough]];
        default:
          p.report(SEV_ERROR,
                   "invalid size specification in effective address");
      }
      next_token(p);
      if (!frontend_mode.long_mode) break;
    }
    value = p.evaluate(line_scan, nullptr, &p.tok, &op->operand_flags,
                       p.critical, p.report, &hints);
    if (!value) return false;
    if (op->operand_flags & OPF_FORWARD) ins->has_forward_ref = 1;
  }

  // Scanning the separator leaves the vector alone: only the next
  // evaluation frees it.
  if (bracket) {
    if (p.tok.type != ']') {
      p.report(SEV_ERROR, "parser: expecting ]");
      skip_to_comma_or_end(p);
    } else {
      next_token(p);
    }
  } else {
    if (p.tok.type != ',' && p.tok.type != ':' && p.tok.type != TK_END) {
      p.report(SEV_ERROR, "comma or end of line expected");
      skip_to_comma_or_end(p);
    } else if (p.tok.type == ':' && !memory) {
      op->type |= OT_COLON;
    }
  }

  if (memory) {
    op->hint_base = hints.base;
    op->hint_kind = hints.kind;
    if (!decompose_address(p, value, op)) return false;
    op->type |= OT_MEMORY;
    const bool absolute =
        op->base_reg == -1 && (op->index_reg == -1 || op->scale == 0);
    if (!frontend_mode.long_mode) {
      if (absolute) op->type |= OT_ABSMEM;
      return true;
    }
    // 64-bit mode: only [qword x] is a moffs operand; DEFAULT REL makes
    // other bare displacements RIP-relative, except under fs: and gs:,
    // whose bases are what such an address is relative to.
    if (absolute && op->addr_size == 64) op->type |= OT_ABSMEM;
    if (absolute && frontend_mode.default_rel && !fs_gs_override &&
        !(op->ea_flags & (EAM_ABS | EAM_REL)))
      op->ea_flags |= EAM_REL;
    return true;
  }
  return classify_value(p, value, op);
}

instruction* parse_operands(line_parse& p) {
  instruction* ins = p.ins;
  int count = 0;
  next_token(p);
  while (count < MAX_OPERANDS) {
    if (p.tok.type == TK_END) break;
    if (!parse_operand(p, &ins->operands[count])) return fail_line(p);
    count++;
    // The separator is the current token; the next operand starts after it.
    next_token(p);
  }
  ins->operand_count = count;

  int factor = 0;
  switch (ins->mnemonic) {
    case I_RESW: factor = 2; break;
    case I_RESD: factor = 4; break;
    case I_RESQ: factor = 8; break;
    case I_REST: factor = 10; break;
  }
  if (factor) {
    ins->mnemonic = I_RESB;
    operand* op = &ins->operands[0];
    op->offset = static_cast<int32_t>(static_cast<uint32_t>(op->offset) *
                                      static_cast<uint32_t>(factor));
  }
  return ins;
}

data_item* new_data_item(int32_t extra_bytes) {
  auto* item = static_cast<data_item*>(item_room(sizeof(data_item) + extra_bytes));
  item->next = nullptr;
  item->kind = DI_NOTHING;
  item->text = nullptr;
  item->text_len = 0;
  item->segment = NO_SEG;
  item->offset = 0;
  item->wrt = NO_SEG;
  return item;
}

// Byte count of a floating-point item in this data instruction.
int float_item_size(line_parse& p) {
  switch (p.ins->mnemonic) {
    case I_DD: return 4;
    case I_DQ: return 8;
    case I_DT: return 10;
    case I_DB:
    case I_DW:
      p.report(SEV_ERROR,
               "floating-point constant encountered in `D%c' instruction",
               p.ins->mnemonic == I_DB ? 'B' : 'W');
      return 0;
    default: return 0;
  }
}

// Takes the token after an item when it ends the item (',' or the end of
// the line), so that the line goes on from it without scanning it again.
bool take_item_end(line_parse& p) { return line_scan_item_end(&p.tok); }

data_item* number_item(int64_t value) {
  data_item* item = new_data_item(0);
  item->kind = DI_NUMBER;
  item->offset = value;
  return item;
}

// The bytes of a whole data line in the final pass: one joined run at most.
uint8_t whole_line_bytes[DATA_RUN_BYTES];

// Whether one item of copy bytes per copy reaches the output in the same
// runs as the line's items one by one.  One copy, and the run of all
// further copies, never fill a run; equal items that tile a run fill it
// exactly either way.
bool whole_line_keeps_output_calls(const plain_data& data, int times) {
  const uint64_t copy = static_cast<uint64_t>(data.size);
  if (times <= 1 || copy * static_cast<uint64_t>(times - 1) <= DATA_RUN_BYTES)
    return true;
  return data.numbers_only && DATA_RUN_BYTES % copy == 0;
}

// A data line of plain numbers and strings, where nothing can report or
// look up a name, as one item: in a sizing pass only its size; in the final
// pass its bytes, where the output joins raw data (elsewhere every item is
// an output call of its own).  False, nothing scanned, for any other line.
bool parse_whole_data_line(line_parse& p, int pass) {
  instruction* ins = p.ins;
  const int width = data_element_width(ins->mnemonic);
  if (!width) return false;
  plain_data data;
  if (pass == 2) {
    if (!parser_ofmt || !parser_location ||
        !parser_ofmt->fmt_joins_rawdata(parser_location->segment))
      return false;
    char* const saved = line_scan_pos;
    if (!line_scan_plain_data(width, whole_line_bytes, DATA_RUN_BYTES, &data))
      return false;
    if (!whole_line_keeps_output_calls(data, ins->times)) {
      line_scan_pos = saved;
      return false;
    }
  } else if (!line_scan_plain_data(width, nullptr, 0, &data)) {
    return false;
  }
  data_item* item = new_data_item(0);
  item->kind = DI_STRING;
  item->text = pass == 2 ? reinterpret_cast<char*>(whole_line_bytes) : nullptr;
  item->text_len = static_cast<int32_t>(data.size);
  ins->data_items = item;
  ins->operand_count = data.count;
  p.tok.type = TK_END;
  return true;
}

instruction* parse_data(line_parse& p, int pass) {
  instruction* ins = p.ins;
  data_item** tail = &ins->data_items;
  int count = 0;
  ins->has_float_item = 0;
  if (parser_whole_data_lines && parse_whole_data_line(p, pass)) return ins;

  for (;;) {
    int item_number = count + 1;
    data_item* item = nullptr;

    // Most items are a plain number or string: taken with their end in
    // one step, without tokens.
    plain_item plain;
    if (line_scan_plain_item(&plain, &p.tok)) {
      item = new_data_item(0);
      if (plain.is_string) {
        item->kind = DI_STRING;
        item->text = plain.text;
        item->text_len = plain.text_len;
      } else {
        item->kind = DI_NUMBER;
        item->offset = plain.value;
      }
      *tail = item;
      tail = &item->next;
      count++;
      if (p.tok.type == TK_END) break;
      continue;
    }
    next_token(p);
    if (p.tok.type == TK_END) break;

    // A float, or '-' directly before one, standing alone as an item.  A
    // number alone, or after '-', is its own value: no evaluation needed.
    const char* float_text = nullptr;
    int sign = 1;
    if (p.tok.type == TK_NUMBER && !p.tok.text) {
      const int64_t value = p.tok.value;
      if (take_item_end(p)) item = number_item(value);
    } else if (p.tok.type == TK_FLOAT && comma_or_end_follows()) {
      float_text = p.tok.text;
    } else if (p.tok.type == '-') {
      char* saved = line_scan_pos;
      token after;
      const int type = line_scan(nullptr, &after);
      if (type == TK_FLOAT && comma_or_end_follows()) {
        float_text = after.text;
        sign = -1;
      } else if (type == TK_NUMBER && !after.text && take_item_end(p)) {
        const uint64_t negated = 0ull - static_cast<uint64_t>(after.value);
        item = number_item(eval_value_bits() == 64
                               ? static_cast<int64_t>(negated)
                               : static_cast<int32_t>(static_cast<uint32_t>(negated)));
      } else {
        line_scan_pos = saved;
      }
    }

    if (!item && p.tok.type == TK_NUMBER && p.tok.text) {
      const token text = p.tok;
      if (take_item_end(p)) {
        item = new_data_item(0);
        item->kind = DI_STRING;
        item->text = text.text;
        item->text_len = text.aux;
      }
    }
    if (item) {
      // A lone number or string, taken above.
    } else if (float_text) {
      ins->has_float_item = 1;
      int size = float_item_size(p);
      item = new_data_item(size);
      if (size > 0) {
        item->text = reinterpret_cast<char*>(item + 1);
        item->text_len = size;
        if (float_const(float_text, sign,
                        reinterpret_cast<uint8_t*>(item->text), size,
                        p.report))
          item->kind = DI_STRING;
      }
      next_token(p);
    } else {
      item = new_data_item(0);
      *tail = item;
      tail = &item->next;
      expr_term* value = p.evaluate(line_scan, nullptr, &p.tok, nullptr,
                                    p.critical, p.report, nullptr);
      if (!value) return fail_line(p);
      if (vec_has_unknown(value)) {
        item->kind = DI_NUMBER;
      } else if (vec_is_relocatable(value)) {
        item->kind = DI_NUMBER;
        item->offset = vec_number(value);
        item->segment = vec_segment(value);
        item->wrt = vec_wrt(value);
      } else {
        p.report(SEV_ERROR,
                 "operand %d: expression is not simple or relocatable",
                 item_number);
      }
      item = nullptr;  // already linked
    }
    if (item) {
      *tail = item;
      tail = &item->next;
    }
    count++;

    if (p.tok.type == TK_END) break;
    if (p.tok.type != ',') {
      p.report(SEV_ERROR, "comma expected after operand %d", item_number);
      return fail_line(p);
    }
  }

  if (ins->mnemonic == I_INCBIN) {
    data_item* item = ins->data_items;
    if (!item || item->kind != DI_STRING) {
      p.report(SEV_ERROR, "`incbin' expects a file name");
      return fail_line(p);
    }
    item = item->next;
    if (item && item->kind != DI_NUMBER) {
      p.report(SEV_ERROR, "`incbin': second parameter is non-numeric");
      return fail_line(p);
    }
    if (item) item = item->next;
    if (item && item->kind != DI_NUMBER) {
      p.report(SEV_ERROR, "`incbin': third parameter is non-numeric");
      return fail_line(p);
    }
    if (item && item->next) {
      p.report(SEV_ERROR, "`incbin': more than three parameters");
      return fail_line(p);
    }
    ins->operand_count = count;
    return ins;
  }
  if (count == 0)
    p.report(SEV_WARNING | DIAG_SKIP_FINAL, "no operand for data declaration");
  else
    ins->operand_count = count;
  return ins;
}

void warn_label_like_mnemonic(report_fn report, const char* name) {
  // Skip the search when the report would be dropped anyway.
  if (settings.warning_off[WARN_LABEL_LIKE_MNEMONIC] || pass_stage == 2) return;
  if (const char* mnemonic = mnemonic_lookalike(name))
    report(SEV_WARNING | DIAG_SKIP_FINAL | diag_class(WARN_LABEL_LIKE_MNEMONIC),
           "`%s' alone on a line is taken as a label; did you mean `%s'?", name, mnemonic);
}

}  // namespace

void parser_set_context(out_format* ofmt, asm_location* location,
                        bool whole_data_lines) {
  parser_ofmt = ofmt;
  parser_location = location;
  parser_whole_data_lines = whole_data_lines;
}

void instruction_free(instruction* ins) { free_data_items(ins); }

instruction* parse_source_line(int pass, char* text, instruction* result,
                               report_fn report, evaluator_fn evaluator,
                               define_symbol_fn label_definer) {
  line_parse p{result, report, evaluator, token{}, 0};
  instruction* ins = result;
  ins->label_name = nullptr;
  ins->prefix_count = 0;
  ins->mnemonic = -1;
  ins->cond_index = 0;
  ins->operand_count = 0;
  for (operand& op : ins->operands) op = blank_operand;
  ins->data_items = nullptr;
  ins->has_float_item = 0;
  ins->times = 1;
  ins->has_forward_ref = 0;

  line_scan_reset();
  reset_items();
  line_scan_pos = text;
  next_token(p);
  if (p.tok.type == TK_END) return ins;

  if (p.tok.type != TK_NAME && p.tok.type != TK_MNEMONIC &&
      p.tok.type != TK_PREFIX && !is_segment_register_token(p.tok)) {
    report(SEV_ERROR, "label or instruction expected at start of line");
    return ins;
  }

  // A first word without a colon may be a misspelt mnemonic.
  const char* bare_label = nullptr;
  if (p.tok.type == TK_NAME) {
    ins->label_name = p.tok.text;
    next_token(p);
    if (p.tok.type == ':') {
      next_token(p);
    } else {
      bare_label = ins->label_name;
      if (p.tok.type == TK_END) {
        report(SEV_WARNING | DIAG_SKIP_FINAL | diag_class(WARN_ORPHAN_LABELS),
               "label alone on a line without a colon might be in error");
        warn_label_like_mnemonic(report, bare_label);
      }
    }
    if (!(p.tok.type == TK_MNEMONIC && p.tok.value == I_EQU) &&
        label_definer) {
      int32_t segment = NO_SEG;
      int32_t offset = 0;
      if (parser_location) {
        segment = parser_location->segment;
        offset = parser_location->offset;
      }
      if (in_absolute) segment = absolute_segment;
      label_definer(ins->label_name, segment, offset, nullptr, 1, 0,
                    parser_ofmt, report);
    }
    if (p.tok.type == TK_END) return ins;
  }

  while (p.tok.type == TK_PREFIX || is_segment_register_token(p.tok)) {
    if (p.tok.type == TK_PREFIX && p.tok.value == P_TIMES) {
      // A plain number before the mnemonic is the whole count; scanning
      // the word after it again is harmless when it is not.
      char* const saved = line_scan_pos;
      int64_t plain_count = 0;
      bool plain = false;
      if (line_scan_number_before_word(&plain_count)) {
        next_token(p);
        plain = p.tok.type == TK_MNEMONIC || p.tok.type == TK_PREFIX;
        if (!plain) line_scan_pos = saved;
      }
      expr_term* value = nullptr;
      if (!plain) {
        p.tok.type = TK_NONE;
        value = evaluator(line_scan, nullptr, &p.tok, nullptr, pass_stage,
                          report, nullptr);
        if (!value) return fail_line(p);
      }
      if (!plain && !vec_is_scalar(value)) {
        report(SEV_ERROR, "non-constant argument supplied to TIMES");
        ins->times = 1;
      } else {
        const int64_t count = plain ? plain_count : vec_number(value);
        if (count < 0) {
          report(SEV_ERROR, "TIMES value %lld is negative", static_cast<long long>(count));
          ins->times = 0;
        } else if (count > INT32_MAX) {
          // Only 64-bit code has values this large.
          report(SEV_ERROR, "TIMES value %lld is too large", static_cast<long long>(count));
          ins->times = 0;
        } else {
          ins->times = count;
        }
      }
    } else {
      add_prefix(p, p.tok.value);
      next_token(p);
    }
  }

  if (p.tok.type != TK_MNEMONIC) {
    if (ins->prefix_count > 0 && p.tok.type == TK_END) {
      // Prefixes alone assemble to nothing: they are dropped, or the
      // encoder would still emit their bytes before the empty RESB.
      ins->prefix_count = 0;
      ins->mnemonic = I_RESB;
      ins->operand_count = 1;
      ins->operands[0].type = OT_IMM;
      return ins;
    }
    const char* word = bare_label ? bare_label : p.tok.type == TK_NAME ? p.tok.text : nullptr;
    // A name of thousands of characters is no misspelling worth repeating.
    if (word && strlen(word) <= 64) {
      if (const char* near = nearest_mnemonic(word))
        diag_attach_note("`%s' is not an instruction; did you mean `%s'?", word, near);
      else
        diag_attach_note("`%s' is not an instruction", word);
    }
    report(SEV_ERROR, "parser: instruction expected");
    return ins;
  }

  ins->mnemonic = p.tok.value;
  ins->cond_index = p.tok.aux;
  switch (ins->mnemonic) {
    case I_RESB:
    case I_RESW:
    case I_RESD:
    case I_RESQ:
    case I_REST:
    case I_EQU:
    case I_INCBIN: p.critical = pass_stage; break;
    default: p.critical = pass == 2 ? 2 : 0;
  }

  switch (ins->mnemonic) {
    case I_DB:
    case I_DW:
    case I_DD:
    case I_DQ:
    case I_DT:
    case I_INCBIN: return parse_data(p, pass);
    default: return parse_operands(p);
  }
}
