// One source line through the scanner, the line parser and the encoder:
// the first pass defines its label and sizes it, the final pass produces it.
#include <cstring>

#include "encoder/assemble.h"
#include "frontend/eval.h"
#include "frontend/parser.h"
#include "frontend/scanner.h"
#include "frontend/symtab.h"
#include "fuzz/harness.h"
#include "fuzz/null_format.h"

static null_output_format sink;
static asm_location here;

static void one_pass(int pass, const std::string& line, int bits) {
  std::string text = line;  // the parser cuts its text in place
  instruction ins;
  memset(&ins, 0, sizeof ins);
  pass_stage = pass;
  report_fn report = diag_report();
  parse_source_line(pass, text.data(), &ins, report, expr_evaluate,
                    pass == 1 ? symbol_define : symbol_update);
  // Huge TIMES counts only repeat the same work; the bad-input cases check
  // their limit.
  if (ins.times > 64) ins.times = 64;
  if (ins.mnemonic >= 0) {
    if (pass == 1)
      instruction_size(0, here.offset, bits, 15u << 24, &ins, report);
    else
      assemble(0, here.offset, bits, 15u << 24, &ins, &sink, report, nullptr);
  }
  instruction_free(&ins);
  line_scan_reset();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the segment size and the TASM switch.
  int bits = (data[0] & 1) ? 32 : 16;
  std::string line = fuzz_first_line(data + 1, size - 1);
  fuzz_reset_driver();
  settings.tasm_mode = (data[0] >> 1) & 1;
  seg_reset();
  here = asm_location{0, 0x100, 1};
  symtab_open();
  eval_set_context(&sink, symbol_value, &here);
  eval_set_external_test(symbol_is_external);
  parser_set_context(&sink, &here);
  try {
    one_pass(1, line, bits);
    one_pass(2, line, bits);
  } catch (const fuzz_exit&) {
    line_scan_reset();
  }
  symtab_close();
  return 0;
}
