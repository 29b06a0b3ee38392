// Prefix bytes of a line: segment overrides, size overrides, lock and rep.

#include "encoder/match.h"

#include "frontend/keywords.h"
#include "frontend/parser.h"

int prefix_byte(int code, int bits) {
  switch (code) {
    case R_CS: return 0x2E;
    case R_DS: return 0x3E;
    case R_ES: return 0x26;
    case R_FS: return 0x64;
    case R_GS: return 0x65;
    case R_SS: return 0x36;
    case R_SEGR6:
    case R_SEGR7: return PREFIX_SEGR67;
    // 64-bit mode: operand size 32 is the default, 16-bit addressing gone.
    case P_A16:
      if (bits == 64) return PREFIX_NO_A16;
      return bits == 16 ? PREFIX_NO_BYTE : 0x67;
    case P_A32: return bits == 32 ? PREFIX_NO_BYTE : 0x67;
    case P_O16: return bits == 16 ? PREFIX_NO_BYTE : 0x66;
    case P_O32: return bits != 16 ? PREFIX_NO_BYTE : 0x66;
    // REX.W belongs right before the opcode: the program writes it.
    case P_O64: return PREFIX_NO_BYTE;
    case P_LOCK: return 0xF0;
    case P_REP:
    case P_REPE:
    case P_REPZ: return 0xF3;
    case P_REPNE:
    case P_REPNZ: return 0xF2;
    default: return PREFIX_INVALID;
  }
}

bool prefix_is_lock_or_rep(int code) {
  switch (code) {
    case P_LOCK:
    case P_REP:
    case P_REPE:
    case P_REPZ:
    case P_REPNE:
    case P_REPNZ: return true;
    default: return false;
  }
}

bool has_prefix(const instruction* ins, int code) {
  const int count = ins->prefix_count < MAX_PREFIXES ? ins->prefix_count
                                                     : MAX_PREFIXES;
  for (int i = 0; i < count; i++)
    if (ins->prefix_list[i] == code) return true;
  return false;
}

// Only prefixes that become a byte are counted, so the size of a line with
// segr6 (reported, no byte) matches what is emitted for it.
int prefix_bytes_count(const instruction* ins, int bits) {
  int n = 0;
  const int count = ins->prefix_count < MAX_PREFIXES ? ins->prefix_count
                                                     : MAX_PREFIXES;
  for (int i = 0; i < count; i++) {
    if (prefix_byte(ins->prefix_list[i], bits) >= 0) n++;
  }
  return n;
}
