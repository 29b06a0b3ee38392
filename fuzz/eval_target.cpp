// The expression evaluator over one line, expression after expression
// (separated by commas), with the critical and relational modes chosen by
// the first byte and a few names defined so that lookups succeed.
#include "frontend/eval.h"
#include "frontend/scanner.h"
#include "fuzz/harness.h"
#include "fuzz/null_format.h"

static null_output_format sink;
static asm_location here;

static int lookup(const char* name, int32_t* segment, int32_t* offset) {
  // A defined name, a name in another segment and an absolute one.
  if (name[0] == 'a') { *segment = 0; *offset = 0x1234; return 1; }
  if (name[0] == 'b') { *segment = 2; *offset = -8; return 1; }
  if (name[0] == 'c') { *segment = NO_SEG; *offset = 0x7FFFFFFF; return 1; }
  return 0;
}

static int external(const char* name) { return name[0] == 'x'; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int mode = data[0];
  std::string line = fuzz_first_line(data + 1, size - 1);
  fuzz_reset_driver();
  pass_stage = (mode & 4) ? 2 : 1;
  here = asm_location{0, 0x100, (mode & 8) ? 0 : 1};
  eval_set_context((mode & 16) ? nullptr : &sink, lookup, &here);
  eval_set_external_test(external);
  int critical = (mode & 3) | ((mode & 32) ? EVAL_RELATIONAL : 0);
  try {
    line_scan_pos = line.data();
    token tok;
    tok.type = TK_NONE;
    for (int guard = 0; guard < 64; ++guard) {
      int forward = 0;
      ea_hint hints;
      expr_term* v = expr_evaluate(line_scan, nullptr, &tok, &forward, critical,
                                   diag_report(), &hints);
      if (v) {
        // The readers must cope with whatever vector came back.
        vec_is_scalar(v);
        vec_is_number(v);
        vec_is_relocatable(v);
        vec_has_unknown(v);
        vec_is_unknown(v);
        if (vec_is_number(v)) vec_number(v);
        if (vec_is_relocatable(v)) { vec_segment(v); vec_wrt(v); }
      }
      if (tok.type != ',') break;
      tok.type = TK_NONE;
    }
  } catch (const fuzz_exit&) {
  }
  line_scan_reset();
  return 0;
}
