// The whole assembler, in-process through its own main: the first byte
// picks the output format, the second the options; the rest is the source
// and the files it includes.  Fatal reports unwind back here.
#include <cstring>
#include <string>
#include <vector>

#include "frontend/symtab.h"
#include "fuzz/harness.h"
#include "preproc/preproc.h"
#include "driver/plain_source.h"

int vekt_main(int argc, char** argv);

static const char* const format_names[] = {"bin", "aout", "aoutb", "coff", "elf",
                                           "as86", "obj", "win32", "klx", "ieee"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || fuzz_names_device(data, size)) return 0;
  int format = data[0] % 10;
  int opts = data[1];
  fuzz_write_files(data + 2, size - 2, "main.asm");
  fuzz_lower_limits();
  unsetenv("VEKTENV");
  std::vector<std::string> args = {"vekt", "-f", format_names[format], "-o", "out.o"};
  if (opts & 1) args.push_back("-a");
  if (opts & 2) args.push_back((opts & 4) ? "-O3" : "-O2");
  if (opts & 8) args.push_back("-lout.lst");
  if (opts & 16) args.push_back("-g");
  if (opts & 32) args.push_back("-t");
  if ((opts & 0xC0) == 0x40) args.push_back("-e");
  if ((opts & 0xC0) == 0x80) args.push_back("-M");
  args.push_back("main.asm");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // main starts with diag_reset, which would close our sink; its reports
  // go to standard error, which run.sh discards (-close_fd_mask).
  if (diag_stream() == fuzz_report_stream()) diag_set_stream(nullptr);
  set_exit_hook(fuzz_exit_hook);
  try {
    vekt_main(static_cast<int>(args.size()), argv.data());
  } catch (const fuzz_exit&) {
    // What the process exit would have dropped: the sources' open files and
    // buffers and the symbol table.
    preprocessor_source()->cleanup(0);
    plain_source()->cleanup(0);
    symtab_close();
  }
  return 0;
}
