// Writes a Win64 object through the writer's output calls, the way 64-bit
// code reaches it: RIP-relative fields followed by immediates (REL32_1..5),
// 8-byte addresses (ADDR64), a relative field against a section and a call
// to an external.  The interop test links it with a C program and checks
// every field the linker filled in.
//
// Layout (C side knows it):
//   .text  fx_store   stores 0x5A, 0x1234, 0x12345678 and -16 (a qword) into
//                     c_target[0], +2, +4 and +8 with RIP-relative moves
//          fx_addr    returns &fx_fields + 0x20 through mov rax, imm64
//          fx_lea     returns &fx_fields + 4 through lea rax, [rip + .data+4]
//          fx_call    returns c_twice(5)
//   .data  fx_fields  nine relative fields to c_target + 12, field k followed
//                     by k filler bytes and made as the k-th one of an
//                     instruction that goes on for k bytes after its field;
//                     then dq c_target + 24 and dq 0x1122334455667788

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/corelib.h"
#include "core/settings.h"
#include "output/coff/coff.h"

static int errors = 0;

static void print_report(int flags, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("win64_fixture: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  if ((flags & SEV_MASK) != SEV_WARNING) ++errors;
}

static void no_define(const char*, int32_t, int32_t, const char*, int, int, out_format*,
                      report_fn) {}

namespace {

struct writer {
  out_format* fmt;
  int32_t segment = 0;
  uint32_t offset = 0;

  void at(int32_t seg, uint32_t off) {
    segment = seg;
    offset = off;
  }
  void raw(std::vector<unsigned char> b) {
    fmt->fmt_output(segment, b.data(), OUT_RAWDATA | static_cast<uint32_t>(b.size()), NO_SEG,
                    NO_SEG);
    offset += static_cast<uint32_t>(b.size());
  }
  // A 4-byte relative field of an instruction that goes on for `after'
  // bytes (given as `rest').
  void rel(int32_t value, int32_t target, std::vector<unsigned char> rest) {
    fmt->fmt_output(segment, &value, OUT_REL4ADR | (4 + static_cast<uint32_t>(rest.size())),
                    target, NO_SEG);
    offset += 4;
    if (!rest.empty()) raw(rest);
  }
  void addr64(int64_t value, int32_t target) {
    fmt->fmt_output(segment, &value, OUT_ADDR | 8, target, NO_SEG);
    offset += 8;
  }
  void label(const char* name) { fmt->fmt_symbol(name, segment, static_cast<int32_t>(offset), 1, nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: win64_fixture OUTPUT.obj\n");
    return 2;
  }
  corelib_set_report(print_report);
  seg_reset();
  std::strcpy(input_name, "fixture.asm");
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  writer w{win64_output_format()};
  w.fmt->fmt_init(out, print_report, no_define, nullptr);
  int bits = 0;
  int32_t text = w.fmt->fmt_section(nullptr, 1, &bits);
  char data_name[] = ".data";
  int32_t data = w.fmt->fmt_section(data_name, 1, &bits);
  int32_t c_target = seg_alloc(), c_twice = seg_alloc();
  w.fmt->fmt_symbol("c_target", c_target, 0, 1, nullptr);
  w.fmt->fmt_symbol("c_twice", c_twice, 0, 1, nullptr);

  w.at(text, 0);
  w.label("fx_store");
  w.raw({0xC6, 0x05});  // mov byte [rel c_target], 0x5A
  w.rel(0, c_target, {0x5A});
  w.raw({0x66, 0xC7, 0x05});  // mov word [rel c_target+2], 0x1234
  w.rel(2, c_target, {0x34, 0x12});
  w.raw({0xC7, 0x05});  // mov dword [rel c_target+4], 0x12345678
  w.rel(4, c_target, {0x78, 0x56, 0x34, 0x12});
  w.raw({0x48, 0xC7, 0x05});  // mov qword [rel c_target+8], -16
  w.rel(8, c_target, {0xF0, 0xFF, 0xFF, 0xFF});
  w.raw({0xC3});

  w.label("fx_addr");
  w.raw({0x48, 0xB8});  // mov rax, fx_fields + 0x20
  w.addr64(0x20, data);
  w.raw({0xC3});

  w.label("fx_lea");
  w.raw({0x48, 0x8D, 0x05});  // lea rax, [rel fx_fields + 4]
  w.rel(4, data, {});
  w.raw({0xC3});

  w.label("fx_call");
  w.raw({0x48, 0x83, 0xEC, 40, 0xB9, 5, 0, 0, 0, 0xE8});  // sub rsp, 40; mov ecx, 5; call
  w.rel(0, c_twice, {});
  w.raw({0x48, 0x83, 0xC4, 40, 0xC3});  // add rsp, 40; ret

  w.at(data, 0);
  w.label("fx_fields");
  for (int k = 0; k <= 8; ++k) w.rel(12, c_target, std::vector<unsigned char>(k, 0xCC));
  w.addr64(24, c_target);
  w.addr64(0x1122334455667788, NO_SEG);

  w.fmt->fmt_finish(0);
  return errors ? 1 : 0;
}
