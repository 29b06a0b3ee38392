// Preprocessing throughput on generated sources: macro-free lines, lines
// using single-line macros, and multi-line macros with %rep and contexts.
// Prints source lines and output lines per second of one pass.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "preproc/preproc.h"

// Generates three assembly sources in the working directory and times one preprocessing pass over
// each. The generator functions build whole texts in memory, and run then pulls output lines from
// the shared preprocessor source until it returns none. Reports made during the passes are only
// counted, in one total for all runs that main prints at the end if it is not zero. The
// preprocessor is reset and cleaned up within each run, with a last cleanup before the files are
// deleted.
static int reports = 0;
static void count_report(int, const char*, ...) { ++reports; }

static void write_file(const std::string& name, const std::string& text) {
  FILE* f = fopen(name.c_str(), "w");
  if (!f) {
    perror(name.c_str());
    exit(1);
  }
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

static std::string macro_free(long lines) {
  static const char* const forms[] = {
      "label%ld: mov eax, [ebx+%ld] ; a comment",
      "        add ecx, %ld",
      "        db 'text', 0x%lx, 10",
      "        jnz near .loop%ld",
      "",
      "        push dword [esi+edi*4+%ld]"};
  std::string out;
  char line[128];
  for (long i = 0; i < lines; ++i) {
    // Two values are passed for every form. The first form uses both, the others fewer, and
    // snprintf ignores surplus arguments.
    snprintf(line, sizeof line, forms[i % 6], i, i);
    out += line;
    out += '\n';
  }
  return out;
}

static std::string macro_heavy(long lines) {
  std::string out =
      "%define OFF(x) ((x)*4+8)\n"
      "%define REG eax\n"
      "%macro addv 2\n  add %1, %2\n  adc %1, 0\n%endmacro\n"
      "%macro frame 1\n%push frame\n%define %$size %1\n  sub esp, %$size\n"
      "%$top: nop\n%endmacro\n"
      "%macro endframe 0\n  add esp, %$size\n%pop\n%endmacro\n"
      "%macro zero 1+\n%rep %0\n  xor %1, %1\n%rotate 1\n%endrep\n%endmacro\n";
  char line[128];
  // The loop is bounded by bytes, not lines: 1000000 requested lines stop it once the text,
  // definitions included, reaches 24000000 bytes. The true line count comes from run.
  for (long i = 0; out.size() < static_cast<size_t>(lines) * 24; ++i) {
    switch (i % 5) {
      case 0: snprintf(line, sizeof line, "  mov REG, [OFF(%ld)]\n", i); break;
      case 1: snprintf(line, sizeof line, "  addv REG, OFF(%ld)\n", i); break;
      // The context pushed here is popped by endframe two lines later, so each full group of five
      // leaves the context stack balanced. The mask keeps sizes within 0 to 255.
      case 2: snprintf(line, sizeof line, "frame %ld\n", i & 255); break;
      case 3: snprintf(line, sizeof line, "  zero eax, ebx, ecx\n"); break;
      default: snprintf(line, sizeof line, "endframe\n"); break;
    }
    out += line;
  }
  return out;
}

// Tens of thousands of definitions, then lines that use them: lookups
// must not slow down with the number of macros.
static std::string many_macros(long lines) {
  std::string out;
  char line[160];
  const long singles = 50000, blocks = 10000;
  for (long i = 0; i < singles; ++i) {
    snprintf(line, sizeof line, "%%define const_%ld %ld\n%%define fn_%ld(x) (x+%ld)\n", i, i, i, i);
    out += line;
  }
  for (long i = 0; i < blocks; ++i) {
    snprintf(line, sizeof line, "%%macro op_%ld 1\n  mov eax, %%1+%ld\n%%endmacro\n", i, i);
    out += line;
  }
  for (long i = 0; i < lines; ++i) {
    // The stride shares no factor with 50000, so constants are visited in scattered order without
    // early repeats: i = 1 gives 7919, i = 7 gives 55433 % 50000 = 5433.
    long k = (i * 7919) % singles;
    if (i % 2)
      snprintf(line, sizeof line, "  add ebx, fn_%ld(const_%ld)\n", k, (k * 31) % singles);
    else
      snprintf(line, sizeof line, "op_%ld const_%ld\n", (i * 104729) % blocks, k);
    out += line;
  }
  return out;
}

static void run(const char* title, const char* file) {
  line_source* source = preprocessor_source();
  // Static, so the address handed to the evaluator stays valid after this function returns.
  static asm_location nowhere;
  eval_set_context(nullptr, nullptr, &nowhere);
  auto start = std::chrono::steady_clock::now();
  source->reset(file, 1, count_report, expr_evaluate, nullptr);
  long out_lines = 0;
  while (source->next_line()) ++out_lines;
  // The input size is taken from the current source position once the last line has been read.
  long in_lines = src_get_line();
  source->cleanup(1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%-12s %9ld source lines %9ld output lines %7.3f s  %6.2f M source lines/s  %6.2f M output lines/s\n",
         title, in_lines, out_lines, seconds, in_lines / seconds / 1e6, out_lines / seconds / 1e6);
}

int main(int argc, char** argv) {
  long lines = argc > 1 ? atol(argv[1]) : 1000000;
  settings_reset();
  pass_stage = 1;
  write_file("bench_plain.asm", macro_free(lines));
  write_file("bench_macros.asm", macro_heavy(lines));
  // The definitions alone add 130000 lines, two for each of 50000 constants and three for each of
  // 10000 blocks.
  write_file("bench_many.asm", many_macros(lines / 2));
  run("macro-free", "bench_plain.asm");
  run("macro-heavy", "bench_macros.asm");
  run("70k macros", "bench_many.asm");
  preprocessor_source()->cleanup(0);
  remove("bench_plain.asm");
  remove("bench_macros.asm");
  remove("bench_many.asm");
  if (reports) printf("(%d diagnostics reported)\n", reports);
  return 0;
}
