/*
 * Checks how reports are worded, filtered, counted and followed by notes, and how the severe ones
 * end the program. Each test calls report_diagnostic or report_diagnostic_vc and compares the
 * whole captured text, because take() clears what it returns and one check then never sees the
 * reports of the last. The settings and pass_stage are globals read at report time, so a test
 * changes them between calls to see a report appear or vanish.
 */
#include "core/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver_harness.h"

namespace {

class Diagnostics : public ::testing::Test {
 protected:
  // The capture member is constructed before SetUp runs, so its reset of the driver state cannot
  // wipe the position set here. Its destructor frees the name, which is why the name is allocated
  // with mem_strdup.
  void SetUp() override {
    src_set_name(mem_strdup("src/a.asm"));
    src_set_line(12);
  }
  report_capture capture;
};

TEST_F(Diagnostics, PositionForms) {
  report_diagnostic(SEV_ERROR, "bad %s %d", "thing", 5);
  EXPECT_EQ(capture.take(), "src/a.asm:12: error: bad thing 5\n");
  report_diagnostic_vc(SEV_WARNING, "odd");
  EXPECT_EQ(capture.take(), "src/a.asm(12) : warning: odd\n");
  // Without a position both report functions give the same text, with the program name in front.
  report_diagnostic_vc(SEV_WARNING | DIAG_NO_POSITION, "odd");
  EXPECT_EQ(capture.take(), "vekt: warning: odd\n");
  // Before any source is read there is no position to show.
  mem_free(src_set_name(nullptr));
  report_diagnostic(SEV_ERROR, "early");
  EXPECT_EQ(capture.take(), "vekt: error: early\n");
}

TEST_F(Diagnostics, SeverityWords) {
  // Severity 5 has no word of its own, so the message follows the program name directly.
  struct {
    int severity;
    const char* text;
  } cases[] = {{SEV_WARNING, "vekt: warning: m\n"},
               {SEV_ERROR, "vekt: error: m\n"},
               {SEV_DEBUG, "vekt: debug: m\n"},
               {5, "vekt: m\n"}};
  for (const auto& c : cases) {
    report_diagnostic(c.severity | DIAG_NO_POSITION, "m");
    EXPECT_EQ(capture.take(), c.text) << c.severity;
  }
  // Only an error counts.
  settings.errors_seen = 0;
  report_diagnostic(SEV_WARNING, "m");
  report_diagnostic(SEV_DEBUG, "m");
  report_diagnostic(5, "m");
  EXPECT_EQ(settings.errors_seen, 0);
  report_diagnostic(SEV_ERROR, "m");
  EXPECT_EQ(settings.errors_seen, 1);
}

TEST_F(Diagnostics, WarningClassesAndFinalPass) {
  // No SEV_ value is given, yet the report comes out as a warning: a class on its own is enough.
  const int overflow = diag_class(WARN_NUMBER_OVERFLOW) | DIAG_SKIP_FINAL;
  report_diagnostic(overflow, "w4");  // class 4 is on by default
  EXPECT_EQ(capture.take(), "src/a.asm:12: warning: w4\n");
  // Stage 2 holds back whatever carries DIAG_SKIP_FINAL, errors included, and an error held back
  // this way is not counted either.
  pass_stage = 2;
  report_diagnostic(overflow, "w4");
  report_diagnostic(SEV_ERROR | DIAG_SKIP_FINAL, "e");
  EXPECT_EQ(capture.take(), "");
  EXPECT_EQ(settings.errors_seen, 0);
  pass_stage = 0;
  report_diagnostic(diag_class(WARN_MACRO_PARAMS), "w1");  // off by default
  EXPECT_EQ(capture.take(), "");
  // The table stores "off", so 0 enables a class and 1 silences it.
  settings.warning_off[WARN_MACRO_PARAMS] = 0;
  report_diagnostic(diag_class(WARN_MACRO_PARAMS), "w1");
  EXPECT_EQ(capture.take(), "src/a.asm:12: warning: w1\n");
  settings.warning_off[WARN_NUMBER_OVERFLOW] = 1;
  report_diagnostic(overflow, "w4");
  // The class only silences warnings.
  report_diagnostic(SEV_ERROR | diag_class(WARN_NUMBER_OVERFLOW), "e4");
  EXPECT_EQ(capture.take(), "src/a.asm:12: error: e4\n");
}

// The flag only records that the hint is owed. The captured text has no hint line, since neither
// report ends the program.
TEST_F(Diagnostics, UsageFlagOwesTheHint) {
  report_diagnostic(SEV_WARNING | DIAG_NO_POSITION, "w");
  EXPECT_EQ(settings.usage_hint_pending, 0);
  report_diagnostic(SEV_ERROR | DIAG_NO_POSITION | DIAG_USAGE, "e");
  EXPECT_EQ(settings.usage_hint_pending, 1);
  EXPECT_EQ(capture.take(), "vekt: warning: w\nvekt: error: e\n");
}

TEST_F(Diagnostics, FatalRemovesTheOutputAndExitsOne) {
  char name[] = "diagnostics_test_output.tmp";
  FILE* out = fopen(name, "wb");
  ASSERT_NE(out, nullptr);
  fputs("partial", out);
  // From here the reporter deals with the stream and the file. The test never closes out itself,
  // and the failing fopen below shows that the partial file is gone.
  diag_set_output_file(out, name);
  settings.usage_hint_pending = 1;
  EXPECT_EQ(exit_status_of([] {
              report_diagnostic(SEV_FATAL | DIAG_NO_POSITION, "stop %d", 1);
            }),
            1);
  EXPECT_EQ(capture.take(),
            "vekt: fatal: stop 1\ntype `vekt -h' for help\n");
  EXPECT_EQ(fopen(name, "rb"), nullptr);
}

TEST_F(Diagnostics, PanicExitsThree) {
  EXPECT_EQ(exit_status_of([] {
              report_diagnostic_vc(SEV_PANIC, "internal %s", "mess");
            }),
            3);
  EXPECT_EQ(capture.take(), "src/a.asm(12) : panic: internal mess\n");
}

// Notes follow their report in its form, and only a report that was shown.
TEST_F(Diagnostics, NotesFollowTheirReport) {
  // Notes are queued before the report they belong to and come out after it, in the order they
  // were attached.
  diag_attach_note("first %d", 1);
  diag_attach_note("second");
  report_diagnostic_vc(SEV_ERROR, "e");
  EXPECT_EQ(capture.take(),
            "src/a.asm(12) : error: e\nsrc/a.asm(12) : note: first 1\n"
            "src/a.asm(12) : note: second\n");
  // A suppressed warning takes its note along; the next report has none.
  diag_attach_note("lost");
  report_diagnostic(diag_class(WARN_MACRO_PARAMS), "off by default");
  pass_stage = 2;
  diag_attach_note("lost too");
  report_diagnostic(SEV_WARNING | DIAG_SKIP_FINAL, "held back");
  report_diagnostic(SEV_ERROR | DIAG_NO_POSITION, "plain");
  EXPECT_EQ(capture.take(), "vekt: error: plain\n");
  // A reason without an errno (an opener that sets none) adds nothing.
  diag_attach_reason("x.inc", 0);
  diag_attach_reason("y.inc", ENOENT);
  report_diagnostic(SEV_ERROR | DIAG_NO_POSITION, "open");
  EXPECT_EQ(capture.take(),
            std::string("vekt: error: open\nvekt: note: y.inc: ") + strerror(ENOENT) + "\n");
}

// The note source speaks after every positioned report, in its form.
TEST_F(Diagnostics, NoteSourceAddsOriginNotes) {
  // diag_position_text follows the form of the report being written: the same call gives a.asm:9
  // after the first report and a.asm(9) after the second.
  diag_set_note_source([] {
    diag_note("mac.inc", 3, "in macro `m' called from %s", diag_position_text("a.asm", 9));
  });
  report_diagnostic(SEV_WARNING, "w");
  report_diagnostic_vc(SEV_ERROR, "e");
  report_diagnostic(SEV_ERROR | DIAG_NO_POSITION, "no position, no origin");
  EXPECT_EQ(capture.take(),
            "src/a.asm:12: warning: w\nmac.inc:3: note: in macro `m' called from a.asm:9\n"
            "src/a.asm(12) : error: e\nmac.inc(3) : note: in macro `m' called from a.asm(9)\n"
            "vekt: error: no position, no origin\n");
  // A fatal report still has its notes written before it exits.
  EXPECT_EQ(exit_status_of([] { report_diagnostic(SEV_FATAL, "f"); }), 1);
  EXPECT_EQ(capture.take(),
            "src/a.asm:12: fatal: f\nmac.inc:3: note: in macro `m' called from a.asm:9\n");
}

TEST(WarningClasses, NamesIgnoreCase) {
  EXPECT_EQ(warning_class_find("orphan-labels"), WARN_ORPHAN_LABELS);
  EXPECT_EQ(warning_class_find("ORPHAN-LABELS"), WARN_ORPHAN_LABELS);
  EXPECT_EQ(warning_class_find("Gnu-Elf-Extensions"), WARN_GNU_ELF_EXTENSIONS);
  // The whole name has to match. A mere beginning such as "orphan" gives 0, the result for no
  // class.
  EXPECT_EQ(warning_class_find("orphan"), 0);
  EXPECT_EQ(warning_class_find(""), 0);
}

}  // namespace
