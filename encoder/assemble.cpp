// instruction_size and assemble: data lines, INCBIN, and instructions with
// their prefixes and TIMES copies.

#include "encoder/assemble.h"

#include "core/corelib.h"
#include "encoder/data.h"
#include "encoder/match.h"
#include "encoder/program.h"
#include "encoder/size_plan.h"
#include "encoder/templates.h"
#include "frontend/parser.h"
#include "listing/listing.h"
#include "core/format_interface.h"

static const instruction_template* template_list(int mnemonic) {
  static const instruction_template closing{-1, 0, {0, 0, 0}, nullptr, 0};
  if (mnemonic < 0 || mnemonic >= MNEMONIC_COUNT) return &closing;
  return template_table[mnemonic];
}

// In BITS 64 the long-mode rows come first, then the ordinary ones.
[[gnu::noinline]] static const instruction_template* choose_long_mode(
    int32_t segment, int32_t offset, int bits, const instruction* ins,
    int* best_out, const size_plan** plan) {
  int best = MATCH_NONE;
  if (ins->mnemonic >= 0 && ins->mnemonic < MNEMONIC_ALL_COUNT) {
    if (const instruction_template* tpl = choose_template_planned(
            long_template_table[ins->mnemonic], segment, offset, bits, ins,
            &best, plan)) {
      if (best_out) *best_out = MATCH_FITS;
      return tpl;
    }
  }
  int plain_best = MATCH_NONE;
  const instruction_template* tpl =
      choose_template_planned(template_list(ins->mnemonic), segment, offset,
                              bits, ins, &plain_best, plan);
  if (best_out) *best_out = plain_best > best ? plain_best : best;
  return tpl;
}

// The row for ins in this mode; *plan receives its size plan, or null.
static const instruction_template* choose_for_mode(int32_t segment,
                                                   int32_t offset, int bits,
                                                   const instruction* ins,
                                                   int* best_out,
                                                   const size_plan** plan) {
  if (bits == 64) return choose_long_mode(segment, offset, bits, ins, best_out, plan);
  return choose_template_planned(template_list(ins->mnemonic), segment, offset,
                                 bits, ins, best_out, plan);
}

// The program's byte count as program_count gives it; a usable plan spares
// running the program (it vouches that nothing would be reported).  keep
// receives the addresses the plan encoded.
static int32_t count_program(int32_t segment, int32_t offset, int bits,
                             const instruction* ins,
                             const instruction_template* tpl,
                             const size_plan* plan, int* errors,
                             planned_addresses* keep = nullptr) {
  *errors = 0;
  if (plan) {
    const int32_t size = planned_size(*plan, ins, bits, keep);
    if (size >= 0) return size;
  }
  return program_count(segment, offset, bits, ins, tpl->code, errors);
}

static int32_t offset_plus(int32_t offset, int64_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(offset) +
                              static_cast<uint32_t>(n));
}

int32_t instruction_size(int32_t segment, int32_t offset, int bits,
                         uint32_t cpu_level, const instruction* ins,
                         report_fn report) {
  encoder_current.report = report;
  encoder_current.cpu_level = cpu_level;
  encoder_current.bits = bits;
  if (ins->mnemonic == -1) return 0;
  const int times = ins->times > 0 ? ins->times : 0;

  if (data_element_width(ins->mnemonic)) {
    const int64_t copy = data_copy_size(ins);
    if (!line_size_fits(copy, times)) return -1;
    return static_cast<int32_t>(copy * times);
  }
  if (ins->mnemonic == I_INCBIN) {
    const int64_t usable = incbin_size(ins, false);
    if (usable < 0) return 0;
    if (!line_size_fits(usable, times)) return -1;
    return static_cast<int32_t>(usable * times);
  }

  const size_plan* plan = nullptr;
  const instruction_template* tpl =
      choose_for_mode(segment, offset, bits, ins, nullptr, &plan);
  if (!tpl) return -1;
  const int prefixes = prefix_bytes_count(ins, bits);
  int errors = 0;
  const int32_t size = count_program(segment, offset_plus(offset, prefixes),
                                     bits, ins, tpl, plan, &errors);
  if (size < 0) return -1;
  const int64_t copy = static_cast<int64_t>(size) + prefixes;
  if (!line_size_fits(copy, times)) return -1;
  return static_cast<int32_t>(copy * times);
}

// Which of the line's prefixes emit_prefixes writes.
enum class prefix_group { all, lock_rep, others };

// Emits the line's prefixes of group at pos, one byte each, in source order;
// returns the new pos.
static int32_t emit_prefixes(int32_t segment, int32_t pos, int bits,
                             const instruction* ins, bool report,
                             prefix_group group) {
  const int count = ins->prefix_count < MAX_PREFIXES ? ins->prefix_count
                                                     : MAX_PREFIXES;
  for (int i = 0; i < count; i++) {
    if (group != prefix_group::all &&
        prefix_is_lock_or_rep(ins->prefix_list[i]) != (group == prefix_group::lock_rep))
      continue;
    const int byte = prefix_byte(ins->prefix_list[i], bits);
    if (byte >= 0) {
      const uint8_t b = static_cast<uint8_t>(byte);
      emit_output(pos, segment, &b, OUT_RAWDATA | 1, NO_SEG, NO_SEG);
      pos = offset_plus(pos, 1);
    } else if (byte == PREFIX_SEGR67) {
      if (report) {
        encoder_current.report(SEV_ERROR,
                               "segr6 and segr7 cannot be used as prefixes");
      }
    } else if (byte == PREFIX_NO_A16) {
      if (report) {
        encoder_current.report(
            SEV_ERROR, "16-bit addressing is not supported in 64-bit mode");
      }
    } else if (byte == PREFIX_INVALID) {
      encoder_current.report(SEV_PANIC, "invalid instruction prefix");
    }
  }
  return pos;
}

// The waiting x87 control forms (fsave, fstsw, finit, ...) open with the
// FWAIT as a literal of its own, 01 9Bh, followed by the no-wait
// instruction.  A segment override or size prefix of the line belongs to
// that instruction: written before the FWAIT the processor would apply it
// to the FWAIT alone.  FWAIT by itself (01 9Bh and nothing more) is not one.
static bool is_wait_form(const uint8_t* program) {
  return program[0] == 01 && program[1] == 0x9B && program[2] != 0;
}

static void listing_times(bool up) {
  listing_interface* listing = encoder_current.listing;
  if (!listing) return;
  if (up) {
    listing->listing_level_up(LIST_LEVEL_TIMES);
  } else {
    listing->listing_level_down(LIST_LEVEL_TIMES);
  }
}

int32_t assemble(int32_t segment, int32_t offset, int bits, uint32_t cpu_level,
                 const instruction* ins, out_format* ofmt, report_fn report,
                 listing_interface* listing) {
  encoder_current.report = report;
  encoder_current.cpu_level = cpu_level;
  encoder_current.bits = bits;
  encoder_current.ofmt = ofmt;
  encoder_current.listing = listing;

  const bool data_line = data_element_width(ins->mnemonic) != 0;
  if (data_line && ins->times < 0) {
    report(SEV_PANIC, "instruction->times < 0 (%ld) in assemble()",
           static_cast<long>(ins->times));
    return 0;
  }
  if (ins->mnemonic == -1) return 0;
  const int times = ins->times > 0 ? ins->times : 0;

  if (data_line) {
    const int64_t copy = data_copy_size(ins);
    if (!line_size_fits(copy, times)) return 0;
    // A copy without bytes produces no output call: one is enough.
    assemble_data(segment, offset, ins, copy == 0 && times > 1 ? 1 : times);
    return static_cast<int32_t>(copy * times);
  }
  if (ins->mnemonic == I_INCBIN) {
    const int64_t total = assemble_incbin(segment, offset, ins, times);
    return total < 0 ? 0 : static_cast<int32_t>(total);
  }

  int best = MATCH_NONE;
  const size_plan* plan = nullptr;
  const instruction_template* tpl =
      choose_for_mode(segment, offset, bits, ins, &best, &plan);
  if (!tpl) {
    report(SEV_ERROR, "%s", match_failure_message(best));
    return 0;
  }
  const int prefixes = prefix_bytes_count(ins, bits);
  int errors = 0;
  planned_addresses addresses;
  const int32_t size = count_program(segment, offset_plus(offset, prefixes),
                                     bits, ins, tpl, plan, &errors, &addresses);
  if (errors > 0) {
    // Already reported while counting; a line that cannot be counted
    // cleanly produces nothing.
    return 0;
  }
  if (size < 0) {
    report(SEV_PANIC, "errors made it through from pass one");
    return 0;
  }
  const int64_t copy = static_cast<int64_t>(size) + prefixes;
  if (!line_size_fits(copy, times)) return 0;

  // Copies without bytes differ in nothing: one run gives their messages.
  const int runs = copy == 0 && times > 1 ? 1 : times;
  const bool wait_form = is_wait_form(tpl->code);
  int32_t pos = offset;
  for (int n = 0; n < runs; n++) {
    const int32_t end = offset_plus(pos, copy);
    const uint8_t* program = tpl->code;
    if (wait_form) {
      // LOCK and REP stay where the programmer put them, before the FWAIT.
      pos = emit_prefixes(segment, pos, bits, ins, n == 0, prefix_group::lock_rep);
      emit_output(pos, segment, &program[1], OUT_RAWDATA | 1, NO_SEG, NO_SEG);
      pos = offset_plus(pos, 1);
      program += 2;
      pos = emit_prefixes(segment, pos, bits, ins, n == 0, prefix_group::others);
    } else {
      pos = emit_prefixes(segment, pos, bits, ins, n == 0, prefix_group::all);
    }
    generate_program(segment, pos, bits, ins, program, end, &addresses);
    pos = end;
    if (n == 0 && times > 1) listing_times(true);
  }
  if (times > 1) listing_times(false);
  return static_cast<int32_t>(copy * times);
}
