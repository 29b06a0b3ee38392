// Whole runs of the pass loop in-process, with the plain line source and a
// recording output format: the pass schedule per optimisation level, the
// pass limits, the forward-reference records, and what the directives hand
// to the output and debug formats.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/corelib.h"
#include "core/diagnostics.h"
#include "core/output_file.h"
#include "driver/passes.h"
#include "driver/plain_source.h"
#include "core/settings.h"
#include "frontend/eval.h"
#include "frontend/symtab.h"
#include "listing/listing.h"
#include "output/formats.h"
#include "tests/support/temp_path.h"

static std::string hex(const unsigned char* p, uint32_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

struct recording_debug final : debug_format {
  std::vector<std::string> events;
  recording_debug() : debug_format("recording debug", "rec") {}
  void dbg_init(out_format*, void*, FILE*, report_fn) override {}
  void dbg_line(const char*, int32_t, int32_t) override {}
  void dbg_symbol(const char*, int32_t, int32_t, int, const char*) override {}
  void dbg_directive(const char* name, const char* value) override {
    events.push_back(std::string("directive ") + name + " [" + value + "]");
  }
  void dbg_type(int32_t type_word) override {
    char text[32];
    std::snprintf(text, sizeof text, "type %X", static_cast<unsigned>(type_word));
    events.push_back(text);
  }
  void dbg_output(int, void*) override {}
  void dbg_finish() override {}
};

static recording_debug the_debug;
static debug_format* const debug_list[] = {&the_debug, nullptr};

// Knows .text and .data, the directive "known", and records what matters.
struct recording_format final : out_format {
  std::vector<std::string> symbols;     // declarations (kinds 2 and 3)
  std::vector<std::string> directives;  // fmt_directive calls
  std::vector<std::string> announced;   // every fmt_symbol name
  std::string code;                     // bytes of the final pass, in order
  int32_t text = 0, data = 0;

  recording_format() : out_format("recording", "rec", debug_list, nullptr) {}

  void fmt_init(FILE*, report_fn, define_symbol_fn, evaluator_fn) override {
    symbols.clear();
    directives.clear();
    announced.clear();
    code.clear();
    text = seg_alloc();
    data = seg_alloc();
  }
  int fmt_option(int, char**) override { return 0; }
  void fmt_output(int32_t, const void* bytes, uint32_t type, int32_t,
                  int32_t) override {
    uint32_t n = type & OUT_LEN_MASK;
    if (!code.empty()) code += ' ';
    switch (type & OUT_KIND_MASK) {
      case OUT_RAWDATA:
        code += hex(static_cast<const unsigned char*>(bytes), n);
        break;
      case OUT_ADDR:
        code += hex(static_cast<const unsigned char*>(bytes), n > 4 ? 4 : n);
        break;
      case OUT_REL2ADR:
        code += "rel2";
        break;
      case OUT_REL4ADR:
        code += "rel4";
        break;
      default:
        code += "resv " + std::to_string(n);
        break;
    }
  }
  void fmt_symbol(const char* name, int32_t segment, int32_t offset,
                  int is_global, const char* special) override {
    announced.push_back(name);
    if (is_global < 2) return;
    symbols.push_back(std::string(name) + " " + std::to_string(segment) + " " +
                      std::to_string(offset) + " " + std::to_string(is_global) +
                      " " + (special ? special : "-"));
  }
  int32_t fmt_section(char* name, int, int* bits_ref) override {
    if (!name) {
      *bits_ref = 16;
      return text;
    }
    std::string n = name;
    if (n == ".text") return text;
    if (n == ".data") return data;
    return -1;
  }
  int32_t fmt_base_segment(int32_t segment) override { return segment; }
  int fmt_directive(char* name, char* value, int pass) override {
    if (std::string(name) != "known") return 0;
    directives.push_back(std::string(name) + " [" + value + "] " +
                         std::to_string(pass));
    return 1;
  }
  void fmt_output_name(const char*, char*, report_fn) override {}
  void fmt_finish(int) override {}
};

static recording_format recorder;

// The plain source, noting the parser pass and the stage of every pass.
struct schedule_source final : line_source {
  std::vector<std::pair<int, int>> passes;  // {parser pass, stage}
  std::vector<int> cleanups;
  void reset(const char* file_name, int pass, report_fn report,
             evaluator_fn evaluator, listing_interface* listing) override {
    passes.push_back({pass, pass_stage});
    plain_source()->reset(file_name, pass, report, evaluator, listing);
  }
  char* next_line() override { return plain_source()->next_line(); }
  void cleanup(int pass) override {
    cleanups.push_back(pass);
    plain_source()->cleanup(pass);
  }
};

struct run_result {
  std::vector<std::pair<int, int>> passes;
  std::vector<int> cleanups;
  std::string diagnostics;
  std::string printed;
  int errors = 0;
};

class PassesTest : public ::testing::Test {
 protected:
  // Assembles text; `probe' runs while the symbol table is still open.
  template <typename Probe>
  run_result run(const std::string& text, int level, bool verbose, Probe probe,
                 const char* list_name = nullptr) {
    std::string path = test_temp_path("passes_case.asm");
    std::ofstream(path) << text;
    settings_reset();
    settings.optimize_level = level;
    settings.optimize_verbose = verbose;
    settings.debug_info_wanted = 1;
    diag_reset();
    corelib_set_report(report_diagnostic);
    FILE* errors = std::tmpfile();
    diag_set_stream(errors);
    seg_reset();
    the_debug.events.clear();
    symtab_open();
    recorder.fmt_init(nullptr, report_diagnostic, symbol_define, expr_evaluate);

    schedule_source source;
    pass_inputs in{&source, &recorder, report_diagnostic, list_name};
    ::testing::internal::CaptureStdout();
    run_assembly_passes(path.c_str(), in);
    output_files_finish(!settings.errors_seen);  // installs the listing
    run_result r;
    r.printed = ::testing::internal::GetCapturedStdout();
    probe();
    symtab_close();

    std::fflush(errors);
    std::rewind(errors);
    for (int c; (c = std::fgetc(errors)) != EOF;) r.diagnostics += static_cast<char>(c);
    diag_reset();  // closes the stream
    // Positions name the file without its directory.
    for (size_t at; (at = r.diagnostics.find(test_temp_path(""))) != std::string::npos;)
      r.diagnostics.erase(at, test_temp_path("").size());
    r.passes = source.passes;
    r.cleanups = source.cleanups;
    r.errors = settings.errors_seen;
    return r;
  }
  run_result run(const std::string& text, int level, bool verbose = false) {
    return run(text, level, verbose, [] {});
  }
  // The passes over the source alone, as before the jump relaxation.
  run_result run_reference(const std::string& text, int level,
                           bool verbose = false) {
    pass_loop_use_reference(true);
    run_result r = run(text, level, verbose);
    pass_loop_use_reference(false);
    return r;
  }
};

using schedule = std::vector<std::pair<int, int>>;

// Nothing moves: two passes without optimisation; with it two stage-0
// passes, the stabilising pass and the final pass.
TEST_F(PassesTest, ScheduleWhenNothingMoves) {
  const char* text = "start: nop\njmp start\n";
  EXPECT_EQ(run(text, -1).passes, (schedule{{1, 1}, {2, 2}}));
  EXPECT_EQ(run(text, 0).passes, (schedule{{1, 1}, {2, 2}}));
  run_result o2 = run(text, 10, true);
  EXPECT_EQ(o2.passes, (schedule{{1, 0}, {1, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(o2.printed, "info:: assembly required 1+2+1 passes\n");
  EXPECT_EQ(o2.cleanups, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_EQ(o2.errors, 0);
  // The report belongs to the optimising levels only.
  EXPECT_EQ(run(text, -1, true).printed, "");
}

// A forward jump assumed short in the first pass turns out near: one more
// optimisation pass.
TEST_F(PassesTest, MovingLabelAddsAPass) {
  const char* text = "jmp far_on\ntimes 200 nop\nfar_on: nop\n";
  run_result r = run_reference(text, 10, true);
  EXPECT_EQ(r.passes, (schedule{{1, 0}, {1, 0}, {1, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(r.printed, "info:: assembly required 1+3+1 passes\n");
  EXPECT_EQ(r.diagnostics, "");
  // The relaxation after the second pass puts the label where it stays.
  r = run(text, 10, true);
  EXPECT_EQ(r.passes, (schedule{{1, 0}, {1, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(r.printed, "info:: assembly required 1+2+1 passes\n");
  EXPECT_EQ(r.diagnostics, "");
}

// The jump's size decides the padding so that it never settles: the pass
// limit ends the loop with a code-producing pass and a phase error.
static const char* oscillating =
    "a: jmp b\n"
    "m: times 134-3*(m-a) db 0\n"
    "b: nop\n";

TEST_F(PassesTest, PassLimitsPerLevel) {
  struct limit_case {
    int level;
    int passes;
  };
  const limit_case cases[] = {{10, 12}, {15, 17}, {4, 6}, {5, 7}};
  for (const limit_case& c : cases) {
    run_result r = run(oscillating, c.level, true);
    ASSERT_EQ(static_cast<int>(r.passes.size()), c.passes) << c.level;
    for (int i = 0; i + 1 < c.passes; ++i)
      EXPECT_EQ(r.passes[i], std::make_pair(1, 0)) << c.level << " pass " << i;
    // The last pass is the parser's final one, at the stage reached but
    // no earlier than the stabilising stage.
    EXPECT_EQ(r.passes.back(), std::make_pair(2, 1)) << c.level;
    EXPECT_NE(r.diagnostics.find("error: phase error detected at end of assembly."),
              std::string::npos)
        << c.level;
    EXPECT_EQ(r.printed, "info:: assembly required 1+" +
                             std::to_string(c.passes - 2) + "+1 passes\n");
  }
  // Without optimisation the forward jump is near in both passes: stable.
  run_result plain = run(oscillating, -1);
  EXPECT_EQ(plain.passes, (schedule{{1, 1}, {2, 2}}));
  EXPECT_EQ(plain.diagnostics, "");
}

// Each jump's growth pushes the previous jump's target over the short
// range one pass later: labels move in passes 2, 3 and 4.  With -O4 (limit
// 6) the stabilising pass is the last one allowed, so it produces the code;
// reaching stage 2 there must not schedule a second code-producing pass.
static const char* rippling =
    "j1: jmp l1\n"
    "times 125 nop\n"
    "j2: jmp l2\n"
    "l1: times 125 nop\n"
    "j3: jmp l3\n"
    "l2: times 200 nop\n"
    "l3: nop\n";

TEST_F(PassesTest, OnlyOneCodeProducingPass) {
  schedule five_moving = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}};
  schedule o4 = five_moving;
  o4.push_back({2, 1});
  run_result r4 = run_reference(rippling, 4);
  EXPECT_EQ(r4.passes, o4);
  EXPECT_EQ(r4.diagnostics, "");
  schedule o5 = five_moving;
  o5.push_back({1, 1});
  o5.push_back({2, 2});
  EXPECT_EQ(run_reference(rippling, 5).passes, o5);
}

// The relaxation settles the ripple at once, at every level, on the same
// code the passes over the source settle on.
TEST_F(PassesTest, RelaxationSettlesTheRippleInOnePass) {
  run_reference(rippling, 5);
  std::string code = recorder.code;
  for (int level : {1, 2, 3, 4, 5}) {
    run_result r = run(rippling, level);
    if (level == 1)
      EXPECT_EQ(r.passes, (schedule{{1, 0}, {1, 0}, {2, 1}}));
    else
      EXPECT_EQ(r.passes, (schedule{{1, 0}, {1, 0}, {1, 1}, {2, 2}})) << level;
    EXPECT_EQ(r.diagnostics, "") << level;
    EXPECT_EQ(recorder.code, code) << level;
  }
}

// With -O3 (limit 5) the labels settle in pass 4 of the optimisation
// passes, so the limit ends the loop before a stabilising pass: the final
// pass still announces every label once, and no phase error is due.
// Which programs the relaxation settles after the second pass and which it
// leaves to the passes over the source (which then run as they did).  The
// plain line source has no preprocessor: conditions on labels are tried
// by the differential test.
TEST_F(PassesTest, RelaxationTakesWhatItCanProve) {
  struct relax_case {
    const char* why;
    std::string text;
    bool relaxed;
  };
  const std::string ripple = rippling;
  const relax_case cases[] = {
      {"jumps only", ripple, true},
      {"fields of absolute space are fixed",
       "[absolute 0]\nf0: resb 200\nf1: resd 1\n[section .text]\n" + ripple +
           "mov ax, [bx+f1]\n",
       true},
      {"padding to a boundary after jumps",
       ripple + "times (16 - ($ - $$) % 16) % 16 nop\nnop\n", true},
      {"address difference as an immediate", ripple + "add ax, l3 - l1\n",
       false},
      {"TIMES count from labels", ripple + "times l3 - l2 nop\n", false},
      {"EQU of a difference", ripple + "k equ l2 - l1\npush k\n", false},
  };
  for (const relax_case& c : cases) {
    run_result ref = run_reference(c.text, 5);
    std::string ref_code = recorder.code;
    run_result r = run(c.text, 5);
    EXPECT_EQ(recorder.code, ref_code) << c.why;
    EXPECT_EQ(r.diagnostics, ref.diagnostics) << c.why;
    if (c.relaxed)
      EXPECT_EQ(r.passes.size(), 4u) << c.why;
    else
      EXPECT_EQ(r.passes, ref.passes) << c.why;
  }
}

TEST_F(PassesTest, LimitReachedWhileOptimisingStillAnnouncesSymbols) {
  run_result r = run_reference(rippling, 3);
  EXPECT_EQ(r.passes, (schedule{{1, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 1}}));
  EXPECT_EQ(r.diagnostics, "");
  EXPECT_EQ(recorder.announced,
            (std::vector<std::string>{"j1", "j2", "l1", "j3", "l2", "l3"}));
}

TEST_F(PassesTest, ErrorInAnEarlyPassStopsAfterThatPass) {
  run_result r = run("nop\n[nosuch x]\nnop\n", 10);
  EXPECT_EQ(r.passes, (schedule{{1, 0}}));
  EXPECT_EQ(r.cleanups, (std::vector<int>{1}));
  EXPECT_NE(r.diagnostics.find("passes_case.asm:2: error: unrecognised directive [nosuch]"),
            std::string::npos)
      << r.diagnostics;
  EXPECT_EQ(r.errors, 1);
}

// Without optimisation passes the second pass must size forward references
// as the first did: the jump stays near and "add ax, small" keeps its full
// immediate although both targets turn out short and small.
TEST_F(PassesTest, ForwardReferencesSizeAlike) {
  const char* text =
      "jz target\n"
      "add ax, small\n"
      "target: nop\n"
      "small equ 1\n";
  run_result r = run(text, 0, false, [] {});
  EXPECT_EQ(r.diagnostics, "");
  EXPECT_EQ(r.passes, (schedule{{1, 1}, {2, 2}}));
  // At -O1 forward jumps are near: jz rel16 (0F 84, +3); add ax, imm16
  // (05 01 00) without the sign-extended byte form 83 C0 01 that a small
  // known value would take; nop.
  EXPECT_EQ(recorder.code, "0F 84 03 00 05 01 00 90");
}

TEST_F(PassesTest, SectionsResumeAndAbsoluteSpace) {
  int32_t seg[6], off[6];
  int found[6];
  const char* names[6] = {"t1", "d1", "t2", "here", "x", "y"};
  const char* text =
      "t1: nop\n"
      "[section .data]\n"
      "d1: db 1, 2, 3\n"
      "[section .text]\n"
      "t2: nop\n"
      "[absolute 0x100]\n"
      "here equ $\n"
      "x: resb 4\n"
      "y:\n";
  run_result r = run(text, -1, false, [&] {
    for (int i = 0; i < 6; ++i) found[i] = symbol_value(names[i], &seg[i], &off[i]);
  });
  EXPECT_EQ(r.diagnostics, "");
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(found[i]) << names[i];
  EXPECT_EQ(seg[0], recorder.text);
  EXPECT_EQ(off[0], 0);
  EXPECT_EQ(seg[1], recorder.data);
  EXPECT_EQ(off[1], 0);
  EXPECT_EQ(seg[2], recorder.text);
  EXPECT_EQ(off[2], 1);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(seg[i], NO_SEG) << names[i];
  EXPECT_EQ(off[3], 0x100);
  EXPECT_EQ(off[4], 0x100);
  EXPECT_EQ(off[5], 0x104);
}

TEST_F(PassesTest, DeclarationsReachTheFormat) {
  const char* text =
      "[extern foo]\n"
      "[extern foo]\n"
      "[extern $bar:import]\n"
      "[global baz:function]\n"
      "[common buf 100:16]\n"
      "[common buf2 0x20]\n"
      "baz: nop\n";
  int32_t seg = 0, off = 0;
  int foo_external = 0, foo_defined = 0;
  run_result r = run(text, -1, false, [&] {
    foo_external = symbol_is_external("foo");
    foo_defined = symbol_value("foo", &seg, &off);
  });
  EXPECT_EQ(r.diagnostics, "");
  EXPECT_TRUE(foo_external);
  EXPECT_TRUE(foo_defined);
  // foo's own segment number: the format took 0 and 2, foo is first.
  EXPECT_EQ(seg, 4);
  std::vector<std::string> expected = {
      // First pass: the commons with their segments and sizes.
      "buf 8 100 2 16",
      "buf2 10 32 2 -",
      // Final pass: every declaration that carried special text.
      "bar 0 0 3 import",
      "baz 0 0 3 function",
      "buf 0 0 3 16",
  };
  EXPECT_EQ(recorder.symbols, expected);
}

TEST_F(PassesTest, DirectiveMessages) {
  const char* text =
      "[extern 9lives]\n"
      "[global a b]\n"
      "[common 1x 4]\n"
      "[common buf]\n"
      "[common buf x]\n"
      "[cpu 286]\n"
      "[bits 32]\n"
      "[cpu z80]\n"
      "[bits 48]\n"
      "[warning foo]\n"
      "[list x]\n"
      "[debug 1x]\n"
      "[section .bogus]\n"
      "[absolute 3*ax]\n"
      "equ 5\n"
      "bad equ 1, 2\n";
  run_result r = run(text, -1);
  const char* expected =
      "passes_case.asm:1: error: identifier expected after EXTERN\n"
      "passes_case.asm:2: error: identifier expected after GLOBAL\n"
      "passes_case.asm:3: error: identifier expected after COMMON\n"
      "passes_case.asm:4: error: no size specified in COMMON declaration\n"
      "passes_case.asm:5: error: invalid size specified in COMMON declaration\n"
      "passes_case.asm:7: error: cannot specify 32-bit segment on processor below a 386\n"
      "passes_case.asm:8: error: unknown 'cpu' type\n"
      "passes_case.asm:9: error: `48' is not a valid segment size; must be 16, 32 or 64\n"
      "passes_case.asm:10: error: invalid warning id in WARNING directive\n"
      "passes_case.asm:11: error: invalid parameter to \"list\" directive\n"
      "passes_case.asm:12: error: identifier expected after DEBUG\n"
      "passes_case.asm:13: error: segment name `.bogus' not recognised\n"
      "passes_case.asm:14: error: cannot use non-relocatable expression as ABSOLUTE address\n"
      "passes_case.asm:15: error: EQU not preceded by label\n"
      "passes_case.asm:16: error: bad syntax for EQU\n";
  EXPECT_EQ(r.diagnostics, expected);
  EXPECT_EQ(r.passes, (schedule{{1, 1}}));
}

TEST_F(PassesTest, FormatAndDebugDirectives) {
  const char* text =
      "[known some value ]\n"
      "[debug word rest of it]\n"
      "db 1, 2, 3\n"
      "dw 1\n"
      "dd 1\n"
      "dd 1.5\n"
      "dq 1.0\n"
      "dt 1.0\n"
      "resw 4\n"
      "nop\n";
  run_result r = run(text, -1);
  EXPECT_EQ(r.diagnostics, "");
  EXPECT_EQ(recorder.directives,
            (std::vector<std::string>{"known [some value ] 1", "known [some value ] 2"}));
  std::vector<std::string> expected = {
      "type 310", "type 118", "type 120", "type 128", "type 130",
      "type 138", "type 810", "type 8",   "directive word [rest of it]",
  };
  EXPECT_EQ(the_debug.events, expected);
}

// BITS and the processor level start afresh in every pass: a [bits 32] at
// the end of the source must not reach back into the next pass.
TEST_F(PassesTest, BitsAndCpuResetPerPass) {
  run_result r = run("mov ax, 1\n[cpu 8086]\n[bits 32]\n", -1);
  EXPECT_NE(r.diagnostics.find(
                "passes_case.asm:3: error: cannot specify 32-bit segment on processor below a 386"),
            std::string::npos);
  run_result ok = run("mov ax, 1\n[bits 32]\nmov ax, 1\n", -1);
  EXPECT_EQ(ok.diagnostics, "");
  EXPECT_EQ(recorder.code, "B8 01 00 66 B8 01 00");
  run_result cpu = run("push word 1\n[cpu 8086]\n", -1);
  EXPECT_EQ(cpu.diagnostics, "");
  EXPECT_EQ(recorder.code, "68 01 00");
}

// The listing shows a relative field as the encoder hands it over, before
// any output format adjusts it: an external call's field is all zeros.
TEST_F(PassesTest, ListingShowsAnExternalCallFieldUnadjusted) {
  std::string list = test_temp_path("passes_case.lst");
  run_result r = run("[extern ext]\n[bits 32]\ncall ext\n", -1, false, [] {},
                     list.c_str());
  EXPECT_EQ(r.diagnostics, "");
  std::ifstream in(list);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "     3 00000000 E8(00000000)            call ext");
}
