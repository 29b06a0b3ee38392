// The template program interpreter.  run_program walks a program once; in
// counting mode the sink only adds up widths, in emitting mode it also sends
// each piece down the output path.  Every code computes its width before it
// touches the sink, so a counted size and an emitted one cannot differ.

#include "encoder/program.h"

#include <cstring>

#include "core/corelib.h"
#include "core/settings.h"
#include "encoder/address.h"
#include "encoder/match.h"
#include "encoder/size_plan.h"
#include "encoder/templates.h"
#include "frontend/keywords.h"
#include "frontend/parser.h"
#include "listing/listing.h"
#include "core/format_interface.h"

encoder_context encoder_current;

// Bytes waiting to join the next output call; only the first pending_len
// of them are ever read, so a run does not clear them first.
struct pending_bytes {
  pending_bytes() {}
  uint8_t bytes[32];
};

struct program_run {
  bool emitting;
  int32_t segment;
  int32_t pos;  // offset of the next byte
  int bits;
  const instruction* ins;
  int32_t end;  // just past the whole instruction (emitting only)
  int64_t count;
  bool failed;  // counting: an effective address could not be encoded
  int errors;   // errors reported while counting
  int rex;      // 64-bit mode: REX byte still to come before the opcode, or -1
  bool wide;    // 64-bit mode: the operation is 64 bits wide (REX.W)
  // Emitting where the format joins raw data: plain bytes wait here and go
  // out in one call, before any other piece and at the end.
  bool joining = false;
  uint32_t pending_len = 0;
  int32_t pending_pos = 0;
  pending_bytes pending{};
  const planned_addresses* known = nullptr;  // addresses encoded already
};

static report_fn reporter() {
  return encoder_current.report ? encoder_current.report : corelib_report();
}

static void advance(program_run& r, int64_t n) {
  r.count += n;
  r.pos = static_cast<int32_t>(static_cast<uint32_t>(r.pos) +
                               static_cast<uint32_t>(n));
}

static void flush_pending(program_run& r) {
  if (r.pending_len == 0) return;
  emit_output(r.pending_pos, r.segment, r.pending.bytes, OUT_RAWDATA | r.pending_len,
              NO_SEG, NO_SEG);
  r.pending_len = 0;
}

// Emits n plain bytes at r.pos.
static void emit_bytes(program_run& r, const uint8_t* bytes, uint32_t n) {
  if (r.joining) {
    if (r.pending_len + n > sizeof r.pending.bytes) flush_pending(r);
    if (n <= sizeof r.pending.bytes) {
      if (r.pending_len == 0) r.pending_pos = r.pos;
      memcpy(r.pending.bytes + r.pending_len, bytes, n);
      r.pending_len += n;
      return;
    }
  }
  emit_output(r.pos, r.segment, bytes, OUT_RAWDATA | n, NO_SEG, NO_SEG);
}

// Emits any other piece at r.pos; a plain 2- or 4-byte number is the bytes
// it will become, and joins the raw ones.
static void emit_piece(program_run& r, const void* data, uint32_t type,
                       int32_t segment, int32_t wrt) {
  const uint32_t length = type & OUT_LEN_MASK;
  if (r.joining && (type & ~OUT_LEN_MASK) == OUT_ADDR && segment == NO_SEG &&
      wrt == NO_SEG && (length == 2 || length == 4)) {
    uint32_t value;
    memcpy(&value, data, sizeof value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 24)};
    emit_bytes(r, bytes, length);
    return;
  }
  flush_pending(r);
  emit_output(r.pos, r.segment, data, type, segment, wrt);
}

static void sink_raw(program_run& r, const uint8_t* bytes, int n) {
  if (r.emitting && n > 0) emit_bytes(r, bytes, static_cast<uint32_t>(n));
  advance(r, n);
}

static void sink_byte(program_run& r, int value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  sink_raw(r, &byte, 1);
}

static void sink_addr(program_run& r, int32_t value, int n, int32_t segment,
                      int32_t wrt, bool sign_extended = false) {
  if (r.emitting) {
    uint32_t type = OUT_ADDR | static_cast<uint32_t>(n);
    if (sign_extended && r.bits == 64 && n == 4 && segment != NO_SEG)
      type |= OUT_SIGN_EXTENDED;
    emit_piece(r, &value, type, segment, wrt);
  }
  advance(r, n);
}

// A 4-byte immediate that the processor widens to 64 bits by its sign: that
// of a 64-bit operation, and push's.
static bool immediate_sign_extended(const program_run& r) {
  return r.bits == 64 && (r.wide || r.ins->mnemonic == I_PUSH);
}

// A relative field: resolved here when the target shares the segment,
// otherwise left to the output format with the distance to the end of the
// instruction as its length.
static void sink_relative(program_run& r, const operand* op, int n) {
  if (r.emitting) {
    // In 64-bit code a WRT on a target in the same section asks the format
    // for something else than the target itself (its GOT entry, its PLT
    // stub): resolving it here would silently drop the WRT.
    const bool keep_wrt = r.bits == 64 && op->wrt != NO_SEG;
    if (op->segment == r.segment && !keep_wrt) {
      const int32_t disp = static_cast<int32_t>(
          static_cast<uint32_t>(op->offset) - static_cast<uint32_t>(r.end));
      emit_piece(r, &disp, OUT_ADDR | static_cast<uint32_t>(n), NO_SEG, NO_SEG);
    } else {
      const uint32_t kind = n == 2 ? OUT_REL2ADR : OUT_REL4ADR;
      const int32_t value = op->offset;
      const uint32_t length =
          (static_cast<uint32_t>(r.end) - static_cast<uint32_t>(r.pos)) &
          OUT_LEN_MASK;
      emit_piece(r, &value, kind | length, op->segment, op->wrt);
    }
  }
  advance(r, n);
}

static void sink_reserve(program_run& r, int64_t n) {
  if (r.emitting) {
    int64_t left = n;
    while (left > 0) {
      const int32_t chunk = left > PROGRAM_RESV_CHUNK
                                ? PROGRAM_RESV_CHUNK
                                : static_cast<int32_t>(left);
      emit_piece(r, nullptr, OUT_RESV | static_cast<uint32_t>(chunk), NO_SEG,
                 NO_SEG);
      advance(r, chunk);
      left -= chunk;
    }
    return;
  }
  advance(r, n);
}

static bool plain_number(const operand* op) {
  return op->segment == NO_SEG && op->wrt == NO_SEG;
}

int word_or_dword_width(const operand* op, int bits) {
  if (op->type & OT_SIZE16) return 2;
  if (op->type & OT_SIZE32) return 4;
  return bits == 16 ? 2 : 4;
}

int address_field_width(const operand* op, int bits) {
  if (op->addr_size == 16) return 2;
  if (op->addr_size == 32) return 4;
  if (op->addr_size == 64) return 8;
  return bits == 16 ? 2 : 4;
}

// An 8-byte field: the 32-bit value sign-extended (the output path's
// 8-byte OUT_ADDR carries a 64-bit value).
static void sink_addr64(program_run& r, const operand* op) {
  if (r.emitting) {
    const int64_t value = op->offset;
    emit_piece(r, &value, OUT_ADDR | 8, op->segment, op->wrt);
  }
  advance(r, 8);
}

static void word_warning(const program_run& r, int32_t value) {
  if (r.emitting && (value < -65536 || value > 65535)) {
    reporter()(SEV_WARNING, "word value exceeds bounds");
  }
}

// A 4-byte field in 64-bit code, where values have 64 bits: one the
// processor sign-extends must fit a signed dword, any other a dword.
static bool dword_fits(const program_run& r, const operand* op,
                       bool sign_extended) {
  if (!r.emitting || r.bits != 64 || !plain_number(op)) return true;
  const int64_t v = op->offset;
  if (v == static_cast<int32_t>(v)) return true;
  return !sign_extended && v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX);
}

static void dword_warning(const program_run& r, const operand* op,
                          bool sign_extended) {
  if (!dword_fits(r, op, sign_extended))
    reporter()(SEV_WARNING | diag_class(WARN_NUMBER_OVERFLOW), "%s",
               sign_extended ? "signed dword value exceeds bounds"
                             : "dword value exceeds bounds");
}

static void displacement_warning(const program_run& r, const operand* op,
                                 bool sign_extended) {
  if (!dword_fits(r, op, sign_extended))
    reporter()(SEV_WARNING | diag_class(WARN_NUMBER_OVERFLOW),
               "dword displacement exceeds bounds");
}

static void bad_code(uint8_t code) {
  reporter()(SEV_PANIC,
             "internal instruction table corrupt: instruction code 0x%02X given",
             code);
}

int regval(const operand* op) {
  if (!register_name(op->base_reg)) {
    reporter()(SEV_PANIC, "invalid operand passed to regval()");
    return 0;
  }
  return register_full_code(op->base_reg) & 7;
}

// Segment-register codes 04-07: the register's own encoding number picks
// the byte (es 0, cs 1, ss 2, ds 3, fs 4, gs 5).
static int segment_register_byte(const operand* op, uint8_t code) {
  const int reg = op->base_reg;
  const operand_type cls =
      reg >= 1 && reg <= 80 ? register_class_word[reg] : 0;
  if (code == 04 || code == 06) {
    if (cls != OT_REG_CS && cls != OT_REG_DESS) {
      reporter()(SEV_PANIC, "bizarre 8086 segment register received");
      return 0;
    }
    return register_encoding[reg] * 8 + (code == 04 ? 0x07 : 0x06);
  }
  if (cls != OT_REG_FSGS) {
    reporter()(SEV_PANIC, "bizarre 386 segment register received");
    return 0;
  }
  return (code == 05 ? 0xA1 : 0xA0) + (register_encoding[reg] - 4) * 8;
}

static void count_error(program_run& r, const char* message) {
  reporter()(SEV_ERROR, "%s", message);
  if (!r.emitting) {
    r.failed = true;
    r.errors++;
  }
}

static void effective_address(program_run& r, int index, int rfield) {
  const operand* op = &r.ins->operands[index];
  ea_encoding ea;
  if (r.known && (r.known->known >> index & 1)) {
    ea = r.known->ea[index];
    ea.modrm = static_cast<uint8_t>((ea.modrm & ~0x38) | (rfield & 7) << 3);
  } else if (!encode_address(op, &ea, r.bits, rfield, r.ins->has_forward_ref)) {
    count_error(r, ea.failure ? ea.failure : "invalid effective address");
    return;
  }
  const uint8_t head[2] = {ea.modrm, ea.sib};
  sink_raw(r, head, ea.sib_present ? 2 : 1);
  if (ea.rip_relative) {
    // [rip+n] is the displacement n itself; a location is reached from the
    // end of the whole instruction, immediates after the field included.
    if (op->segment == NO_SEG && op->wrt == NO_SEG &&
        op->base_reg == R_RIP) {
      displacement_warning(r, op, true);
      sink_addr(r, op->offset, 4, NO_SEG, NO_SEG);
    } else {
      sink_relative(r, op, 4);
    }
    return;
  }
  if (ea.disp_bytes == 1) {
    if (op->segment != NO_SEG) {
      sink_addr(r, op->offset, 1, op->segment, op->wrt);
    } else {
      // Only a displacement forced to a byte ([byte ebx+80h]) can miss:
      // an unforced one is a byte only when it fits.
      if (r.emitting && (op->ea_flags & EAM_DISP8) && op->wrt == NO_SEG &&
          !byte_displacement_fits(op)) {
        reporter()(SEV_WARNING | diag_class(WARN_NUMBER_OVERFLOW),
                   "byte displacement exceeds bounds");
      }
      sink_byte(r, op->offset);
    }
  } else if (ea.disp_bytes == 2 || ea.disp_bytes == 4) {
    // A 64-bit address's displacement is sign-extended; with 67h it is not.
    const bool sign_extended = !needs_address_prefix(op, r.bits);
    if (ea.disp_bytes == 4) displacement_warning(r, op, sign_extended);
    sink_addr(r, op->offset, ea.disp_bytes, op->segment, op->wrt, sign_extended);
  }
}

// mov r64, imm takes the 8-byte form for a value that is or may become an
// address: relocatable, or not yet known (the choice must not change
// between passes), and for a number beyond a signed dword.
static bool wants_full_immediate(const instruction* ins, int index) {
  const operand* op = &ins->operands[index];
  return op->segment != NO_SEG || op->wrt != NO_SEG ||
         (ins->has_forward_ref && op->operand_flags != 0) ||
         op->offset != static_cast<int32_t>(op->offset);
}

// ---------------------------------------------------------------------------
// REX in 64-bit mode.  The program (code 0324) or the o64 prefix decides W;
// the registers of the operands decide R, X and B, and spl/bpl/sil/dil need
// a REX even without any bit.  The byte goes right before the opcode, after the
// program's own prefixes.

// Codes that only emit prefixes or nothing: REX comes after them.
static bool before_opcode(uint8_t code) {
  return (code >= 0300 && code <= 0302) || (code >= 0310 && code <= 0312) ||
         (code >= 0320 && code <= 0322) || code == 0324 ||
         (code >= 0331 && code <= 0333) || code == 0370 || code == 0371;
}

static bool legacy_prefix_byte(uint8_t byte) {
  return byte == 0x66 || byte == 0xF2 || byte == 0xF3 || byte == 0x9B;
}

static int ea_rex(const program_run& r, const operand* op) {
  ea_encoding ea;
  if (!encode_address(op, &ea, r.bits, 0, r.ins->has_forward_ref)) return 0;
  return ea.rex;
}

static bool operand_is_register(const operand* op) {
  return (op->type & OT_REG) && register_name(op->base_reg);
}

static int register_rex(const operand* op, int bit) {
  return operand_is_register(op) && (register_full_code(op->base_reg) & 8)
             ? bit
             : 0;
}

// The REX byte the program needs for this instruction, -1 for none, or -2
// after reporting that it cannot have one.
static int program_rex(program_run& r, const uint8_t* program) {
  const instruction* ins = r.ins;
  int bits = has_prefix(ins, P_O64) ? REX_W : 0;
  for (const uint8_t* p = program; uint8_t code = *p; p += 1 + bc_argument_bytes(code)) {
    if (code == 0324) {
      bits |= REX_W;
    } else if (code == 0325) {
      bits |= register_rex(&ins->operands[0], REX_B);
    } else if (code >= 010 && code <= 012) {
      bits |= register_rex(&ins->operands[code - 010], REX_B);
    } else if ((code >= 0100 && code <= 0127) || (code >= 0200 && code <= 0227)) {
      const int a = (code >> 3) & 7;
      if (a >= MAX_OPERANDS) continue;
      bits |= ea_rex(r, &ins->operands[a]);
      if (code < 0200 && (code & 7) < MAX_OPERANDS)
        bits |= register_rex(&ins->operands[code & 7], REX_R);
    }
  }
  bool needed = bits != 0;
  bool high_byte = false;
  for (int i = 0; i < ins->operand_count && i < MAX_OPERANDS; i++) {
    const operand* op = &ins->operands[i];
    if (!operand_is_register(op)) continue;
    needed |= register_needs_rex(op->base_reg) != 0;
    high_byte |= register_is_high_byte(op->base_reg) != 0;
  }
  if (!needed) return -1;
  if (high_byte) {
    count_error(r, "cannot use high byte register in an instruction that needs REX");
    return -2;
  }
  return 0x40 | bits;
}

static void sink_pending_rex(program_run& r) {
  if (r.rex >= 0) {
    const int rex = r.rex;
    r.rex = -1;
    sink_byte(r, rex);
  }
}

// Which branch of run_program handles a code: the position of the first
// range test that accepts it, 0 for a bad code.
static constexpr int code_branch(int code) {
  if (code >= 01 && code <= 03) return 1;
  if (code >= 04 && code <= 07) return 2;
  if (code >= 010 && code <= 012) return 3;
  if (code == 017) return 4;
  if ((code >= 014 && code <= 016) || (code >= 020 && code <= 022) ||
      (code >= 024 && code <= 026))
    return 5;
  if (code >= 030 && code <= 032) return 6;
  if (code >= 034 && code <= 036) return 7;
  if (code == 037) return 8;
  if (code >= 040 && code <= 042) return 9;
  if (code >= 044 && code <= 046) return 10;
  if (code >= 050 && code <= 052) return 11;
  if (code >= 054 && code <= 056) return 27;
  if (code >= 060 && code <= 062) return 12;
  if (code >= 064 && code <= 066) return 13;
  if (code >= 070 && code <= 072) return 14;
  if (code >= 0100 && code <= 0127) return 15;
  if ((code >= 0130 && code <= 0132) || (code >= 0140 && code <= 0142))
    return 16;
  if ((code >= 0133 && code <= 0135) || (code >= 0143 && code <= 0145))
    return 17;
  if (code >= 0200 && code <= 0227) return 18;
  if (code >= 0300 && code <= 0302) return 19;
  if (code == 0310 || code == 0311) return 20;
  if (code == 0320 || code == 0321) return 21;
  if (code == 0330) return 22;
  if (code == 0333) return 23;
  if (code >= 0340 && code <= 0342) return 24;
  if (code == 0373) return 25;
  if (code == 0325) return 28;
  if (code == 0312 || code == 0322 || code == 0324 || code == 0331 || code == 0332 ||
      (code >= 0370 && code <= 0372))
    return 26;
  return 0;
}

struct code_branch_table {
  uint8_t branch[256] = {};
  constexpr code_branch_table() {
    for (int code = 0; code < 256; ++code)
      branch[code] = static_cast<uint8_t>(code_branch(code));
  }
};

// Looked up once per code instead of walking the range tests in order.
static constexpr code_branch_table code_branches;

// A jump not written `short' that got its short form because its forward
// target was assumed near enough, with a near form at hand for the user
// (a near Jcc needs a 386).  The optimisation passes would have sized it.
static bool size_was_guessed(const uint8_t* program, const operand* target) {
  if (target->type & OT_SHORT) return false;
  if (settings.optimize_level > 0) return false;
  if (program[0] == BC_SHORT_JMP) return true;
  return program[0] == BC_SHORT_JCC && (encoder_current.cpu_level & TF_LEVEL) >= TF_386;
}

static void run_program(program_run& r, const uint8_t* program) {
  const instruction* ins = r.ins;
  const uint8_t* p = program;
  r.rex = r.bits == 64 ? program_rex(r, program) : -1;
  if (r.rex == -2) return;
  r.wide = r.rex >= 0 && (r.rex & REX_W);
  while (uint8_t code = *p++) {
    const operand* op = nullptr;
    if (r.rex >= 0 && !before_opcode(code)) {
      if (code >= 01 && code <= 03) {
        // Mandatory prefixes written as literal bytes stay in front.
        int n = 0;
        while (n < code && legacy_prefix_byte(p[n])) n++;
        sink_raw(r, p, n);
        if (n < code) sink_pending_rex(r);
        sink_raw(r, p + n, code - n);
        p += code;
        continue;
      }
      sink_pending_rex(r);
    }
    switch (code_branches.branch[code]) {
      case 1: {  // code >= 01 && code <= 03
        sink_raw(r, p, code);
        p += code;
        break;
      }
      case 2: {  // code >= 04 && code <= 07
        sink_byte(r, segment_register_byte(&ins->operands[0], code));
        break;
      }
      case 3: {  // code >= 010 && code <= 012
        const int base = *p++;
        sink_byte(r, base + regval(&ins->operands[code - 010]));
        break;
      }
      case 4: {  // code == 017
        sink_byte(r, 0);
        break;
      }
      case 5: {
        op = &ins->operands[code & 3];
        const int32_t v = op->offset;
        if (r.emitting) {
          if (code <= 016 && (v < -128 || v > 127)) {
            reporter()(SEV_WARNING, "signed byte value exceeds bounds");
          } else if (code >= 020 && code <= 022 && (v < -256 || v > 255)) {
            reporter()(SEV_WARNING, "byte value exceeds bounds");
          } else if (code >= 024 && static_cast<uint32_t>(v) > 255) {
            reporter()(SEV_WARNING, "unsigned byte value exceeds bounds");
          }
        }
        if (op->segment != NO_SEG) {
          sink_addr(r, v, 1, op->segment, op->wrt);
        } else {
          sink_byte(r, v);
        }
        break;
      }
      case 6: {  // code >= 030 && code <= 032
        op = &ins->operands[code - 030];
        if (plain_number(op)) word_warning(r, op->offset);
        sink_addr(r, op->offset, 2, op->segment, op->wrt);
        break;
      }
      case 7: {  // code >= 034 && code <= 036
        op = &ins->operands[code - 034];
        const int n = word_or_dword_width(op, r.bits);
        if (n == 2) word_warning(r, op->offset);
        if (n == 4) dword_warning(r, op, immediate_sign_extended(r));
        sink_addr(r, op->offset, n, op->segment, op->wrt,
                  immediate_sign_extended(r));
        break;
      }
      case 8: {  // code == 037
        op = &ins->operands[0];
        if (op->segment == NO_SEG) {
          // Nothing to take a base of: keep the field's width so that the
          // line still occupies its counted size.
          if (r.emitting) {
            reporter()(SEV_ERROR, "value referenced by FAR is not relocatable");
          }
          sink_addr(r, 0, 2, NO_SEG, op->wrt);
        } else {
          const int32_t base =
              r.emitting && encoder_current.ofmt
                  ? encoder_current.ofmt->fmt_base_segment(op->segment + 1)
                  : op->segment + 1;
          sink_addr(r, 0, 2, base, op->wrt);
        }
        break;
      }
      case 9: {  // code >= 040 && code <= 042
        op = &ins->operands[code - 040];
        dword_warning(r, op, immediate_sign_extended(r));
        sink_addr(r, op->offset, 4, op->segment, op->wrt,
                  immediate_sign_extended(r));
        break;
      }
      case 10: {  // code >= 044 && code <= 046
        op = &ins->operands[code - 044];
        const int n = address_field_width(op, r.bits);
        if (n == 2) word_warning(r, op->offset);
        if (n == 8) {
          sink_addr64(r, op);
        } else {
          sink_addr(r, op->offset, n, op->segment, op->wrt);
        }
        break;
      }
      case 11: {  // code >= 050 && code <= 052
        op = &ins->operands[code - 050];
        int32_t disp = 0;
        if (r.emitting) {
          disp = static_cast<int32_t>(static_cast<uint32_t>(op->offset) -
                                      static_cast<uint32_t>(r.end));
          if (op->segment != r.segment) {
            reporter()(SEV_ERROR, "short relative jump outside segment");
          } else if (disp < -128 || disp > 127) {
            if (size_was_guessed(program, op)) {
              diag_attach_note("write `near', or assemble with -O2 to choose the size automatically");
            }
            reporter()(SEV_ERROR, "short jump is out of range");
          }
        }
        sink_byte(r, disp);
        break;
      }
      case 12: {  // code >= 060 && code <= 062
        sink_relative(r, &ins->operands[code - 060], 2);
        break;
      }
      case 13: {  // code >= 064 && code <= 066
        op = &ins->operands[code - 064];
        sink_relative(r, op, word_or_dword_width(op, r.bits));
        break;
      }
      case 14: {  // code >= 070 && code <= 072
        sink_relative(r, &ins->operands[code - 070], 4);
        break;
      }
      case 15: {  // code >= 0100 && code <= 0127
        if ((code & 7) >= MAX_OPERANDS) {
          bad_code(code);
          return;
        }
        effective_address(r, (code >> 3) & 7, regval(&ins->operands[code & 7]));
        break;
      }
      case 16: {
        const bool wide = code >= 0140;
        const int index = code - (wide ? 0140 : 0130);
        op = &ins->operands[index];
        if (fits_signed_byte(ins, index, wide ? 32 : 16)) {
          sink_byte(r, op->offset);
        } else {
          if (!wide && plain_number(op)) word_warning(r, op->offset);
          if (wide) dword_warning(r, op, immediate_sign_extended(r));
          sink_addr(r, op->offset, wide ? 4 : 2, op->segment, op->wrt,
                    immediate_sign_extended(r));
        }
        break;
      }
      case 17: {
        const bool wide = code >= 0143;
        const int index = code - (wide ? 0143 : 0133);
        const uint8_t opcode = p[1];  // p[0] is the 01 that announces it
        p += 2;
        sink_byte(r, fits_signed_byte(ins, index, wide ? 32 : 16) ? opcode | 2
                                                                   : opcode);
        break;
      }
      case 18: {  // code >= 0200 && code <= 0227
        effective_address(r, (code >> 3) & 7, code & 7);
        break;
      }
      case 19: {  // code >= 0300 && code <= 0302
        if (needs_address_prefix(&ins->operands[code - 0300], r.bits)) {
          sink_byte(r, 0x67);
        }
        break;
      }
      case 20: {  // code == 0310 || code == 0311
        // 64-bit mode has no 16-bit addressing; 32-bit needs 67h there.
        if (code == 0310 ? r.bits == 32 : r.bits != 32) sink_byte(r, 0x67);
        break;
      }
      case 21: {  // code == 0320 || code == 0321
        // Operand size 32 is the default of 64-bit mode too.
        if (code == 0320 ? r.bits != 16 : r.bits == 16) sink_byte(r, 0x66);
        break;
      }
      case 22: {  // code == 0330
        const int base = *p++;
        const int cond = ins->cond_index;
        if (cond < 0 || cond >= CONDITION_COUNT) {
          reporter()(SEV_PANIC, "condition index %d out of range", cond);
          return;
        }
        sink_byte(r, base ^ condition_table[cond]);
        break;
      }
      case 23: {  // code == 0333
        sink_byte(r, 0xF3);
        break;
      }
      case 24: {  // code >= 0340 && code <= 0342
        op = &ins->operands[0];
        if (!plain_number(op)) {
          if (r.emitting) {
            reporter()(SEV_PANIC, "non-constant BSS size in pass two");
            return;
          }
          reporter()(SEV_ERROR,
                     "attempt to reserve non-constant quantity of BSS space");
          r.errors++;
          continue;
        }
        const int64_t n = static_cast<int64_t>(op->offset) << (code - 0340);
        if (n < 0) {
          // Counted as nothing, so a line never has a negative size.  While
          // optimisation passes are still moving labels a difference may be
          // negative for a while; only settled passes complain.
          if (!r.emitting && pass_stage > 0) {
            reporter()(SEV_ERROR,
                       "attempt to reserve negative quantity of BSS space");
            r.errors++;
          }
          continue;
        }
        sink_reserve(r, n);
        break;
      }
      case 25: {  // code == 0373
        sink_byte(r, r.bits == 16 ? 0x03 : 0x05);
        break;
      }
      case 26: {
        // markers: no bytes
        break;
      }
      case 27: {  // code >= 054 && code <= 056
        sink_addr64(r, &ins->operands[code - 054]);
        break;
      }
      case 28: {  // code == 0325
        const operand* imm = &ins->operands[1];
        const int reg = regval(&ins->operands[0]);
        if (wants_full_immediate(ins, 1)) {
          sink_byte(r, 0xB8 + reg);
          sink_addr64(r, imm);
        } else {
          const uint8_t head[2] = {0xC7, static_cast<uint8_t>(0xC0 | reg)};
          sink_raw(r, head, 2);
          dword_warning(r, imm, true);
          sink_addr(r, imm->offset, 4, imm->segment, imm->wrt, true);
        }
        break;
      }
      default:
        bad_code(code);
        return;
    }
    if (r.failed) return;
  }
}

int32_t program_count(int32_t segment, int32_t offset, int bits,
                      const instruction* ins, const uint8_t* program,
                      int* errors_out) {
  program_run r{false, segment, offset, bits, ins, 0, 0, false, 0, -1, false};
  run_program(r, program);
  if (!r.failed && r.count > INT32_MAX) {
    reporter()(SEV_ERROR, "attempt to reserve more than 2 GB of BSS space");
    r.errors++;
    r.failed = true;
  }
  if (errors_out) *errors_out = r.errors;
  return r.failed ? -1 : static_cast<int32_t>(r.count);
}

int32_t program_size(int32_t segment, int32_t offset, int bits,
                     const instruction* ins, const uint8_t* program) {
  return program_count(segment, offset, bits, ins, program, nullptr);
}

void generate_program(int32_t segment, int32_t offset, int bits,
                      const instruction* ins, const uint8_t* program,
                      int32_t end, const planned_addresses* known) {
  program_run r{true, segment, offset, bits, ins, end, 0, false, 0, -1, false};
  r.known = known;
  out_format* ofmt = encoder_current.ofmt;
  r.joining = ofmt && ofmt->fmt_joins_rawdata(segment);
  run_program(r, program);
  flush_pending(r);
}

void emit_output(int32_t offset, int32_t segto, const void* data,
                 uint32_t type, int32_t segment, int32_t wrt) {
  const uint32_t kind = type & OUT_KIND_MASK;
  if (listing_interface* listing = encoder_current.listing) {
    if (kind == OUT_ADDR && segment == NO_SEG && wrt == NO_SEG) {
      // A plain number is shown as the bytes it will become.
      uint32_t value;
      memcpy(&value, data, sizeof value);
      const uint32_t length = type & OUT_LEN_MASK;
      const uint32_t n = length == 4 || length == 8 ? length : length == 1 ? 1 : 2;
      uint64_t wide = value;
      if (n == 8) memcpy(&wide, data, sizeof wide);
      uint8_t bytes[8];
      for (uint32_t i = 0; i < 8; i++) bytes[i] = static_cast<uint8_t>(wide >> (8 * i));
      listing->listing_bytes(offset, bytes, OUT_RAWDATA | n);
    } else if (kind == OUT_RESV) {
      listing->listing_bytes(offset, nullptr, type);
    } else {
      listing->listing_bytes(offset, data, type & ~OUT_SIGN_EXTENDED);
    }
  }
  out_format* ofmt = encoder_current.ofmt;
  if (!ofmt) return;
  if (debug_format* debug = ofmt->current_debug)
    debug->dbg_line(src_get_name(), src_get_line(), segto);
  ofmt->fmt_output(segto, data, type, segment, wrt);
}
