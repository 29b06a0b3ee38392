// Whole lines through the parser and the pass loop: the bytes of the case
// table, the output calls behind far and relative fields, TIMES with the
// listing, and INCBIN.

#include <gtest/gtest.h>

#include "encoder/assemble.h"
#include "frontend/mnemonics.h"
#include "encoding_cases.h"
#include "source_runner.h"

// Each byte becomes two uppercase digits and a space, the last one included, which is why the
// expected strings below end in a space. The buffer of four holds exactly that plus the
// terminator.
static std::string hex_text(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    snprintf(b, sizeof b, "%02X ", v);
    s += b;
  }
  return s;
}

// The expected bytes go through hex_text as well, so both sides share one spelling and a mismatch
// prints as readable hex.
TEST(Encoding, CaseTable) {
  for (const encoding_case& c : encoding_cases) {
    SCOPED_TRACE(testing::Message() << "source \"" << c.source << "\" -O" << c.optimize);
    run_source(c.source, c.optimize);
    EXPECT_EQ(hex_text(source_format.image()), hex_text(hex_bytes(c.bytes)));
    const std::vector<std::string> errors = reports_of(SEV_ERROR);
    if (c.error) {
      // Comparing the whole list demands exactly this one error; a second report on the same line
      // would fail the row.
      EXPECT_EQ(errors, std::vector<std::string>{c.error});
    } else {
      // The streamed message is evaluated only when the expectation fails, so front() is not
      // reached on an empty list.
      EXPECT_TRUE(errors.empty()) << errors.front();
    }
  }
}

TEST(Encoding, RangeWarningsStillProduceBytes) {
  // Each value is cut to its field after the warning: 300 is 0x12C and leaves 2C, 70000 is 0x11170
  // and leaves 70 11, and 200 is C8, which lies above 127, the top of a signed byte.
  run_source("mov al, 300\nmov ax, 70000\npush byte 200", -1);
  EXPECT_EQ(reports_of(SEV_WARNING),
            (std::vector<std::string>{"byte value exceeds bounds", "word value exceeds bounds",
                                      "signed byte value exceeds bounds"}));
  EXPECT_EQ(hex_text(source_format.image()), "B0 2C B8 70 11 6A C8 ");
}

// A far jump reaches the format as three calls: the opcode byte, the offset field and the segment
// field. The recording format answers a base query with its argument plus 1000, so a field that
// carries the raw segment can be told from one that carries the answer.
TEST(Encoding, FarJumpAsksForTheSegmentBase) {
  run_source("jmp far label\nlabel:", -1);
  const auto& calls = source_format.calls;
  ASSERT_EQ(calls.size(), 3u);
  const int32_t text = source_format.section_segments.at(0);
  EXPECT_EQ(calls[0].data, std::vector<uint8_t>{0xEA});
  EXPECT_EQ(calls[1].type, OUT_ADDR | 2);
  EXPECT_EQ(calls[1].segment, text);
  // The label follows the jump, at 1 opcode byte + 2 offset bytes + 2 segment bytes = 5.
  EXPECT_EQ(calls[1].value(), 5);
  EXPECT_EQ(calls[2].type, OUT_ADDR | 2);
  EXPECT_EQ(calls[2].value(), 0);
  // The query is made with the segment number plus one, not with the segment itself.
  EXPECT_EQ(source_format.base_queries.back(), text + 1);
  EXPECT_EQ(calls[2].segment, text + 1 + 1000);  // what the format answered
  EXPECT_TRUE(reports_of(SEV_ERROR).empty());

  run_source("[bits 32]\njmp far label\nlabel:", -1);
  ASSERT_EQ(source_format.calls.size(), 3u);
  EXPECT_EQ(source_format.calls[1].type, OUT_ADDR | 4);
  // With 32-bit code the offset field grows to 4 bytes while the segment field stays at 2, so the
  // label lies at 1 + 4 + 2 = 7.
  EXPECT_EQ(source_format.calls[1].value(), 7);

  // A plain number belongs to no segment, so there is no base to ask for.
  run_source("jmp far 1234h", -1);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"value referenced by FAR is not relocatable"});
}

// A target outside the current segment has no known distance, so the field goes out as a relative
// kind with the target's segment and its offset there, and the format is left to finish it. The
// value checked is that offset, not a displacement.
TEST(Encoding, RelativeFieldsToAnotherSegment) {
  run_source("[extern foo]\ncall foo\nnop", -1);
  ASSERT_EQ(source_format.calls.size(), 3u);
  const out_call& field = source_format.calls[1];
  EXPECT_EQ(field.type, OUT_REL2ADR | 2);
  EXPECT_NE(field.segment, source_format.section_segments.at(0));
  EXPECT_NE(field.segment, NO_SEG);
  EXPECT_EQ(field.value(), 0);

  run_source("[bits 32]\n[extern foo]\ncall foo+8", -1);
  ASSERT_EQ(source_format.calls.size(), 2u);
  EXPECT_EQ(source_format.calls[1].type, OUT_REL4ADR | 4);
  // The 8 added to the external symbol travels as the field's value.
  EXPECT_EQ(source_format.calls[1].value(), 8);

  // An external JMP never takes the short form.
  run_source("[extern foo]\njmp foo", 2);
  ASSERT_EQ(source_format.calls.size(), 2u);
  EXPECT_EQ(source_format.calls[0].data, std::vector<uint8_t>{0xE9});
  EXPECT_EQ(source_format.calls[1].type, OUT_REL2ADR | 2);

  // A label of another section.
  run_source("call there\n[section .b]\nnop\nthere:", -1);
  ASSERT_EQ(source_format.calls.size(), 3u);
  EXPECT_EQ(source_format.calls[1].type, OUT_REL2ADR | 2);
  EXPECT_EQ(source_format.calls[1].segment, source_format.section_segments.at(1));
  // The label stands after the one-byte nop in .b, hence offset 1.
  EXPECT_EQ(source_format.calls[1].value(), 1);
  EXPECT_TRUE(reports_of(SEV_ERROR).empty());

  // A short jump cannot leave its segment.
  run_source("jmp short there\n[section .b]\nthere:", -1);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"short relative jump outside segment"});
}

TEST(Encoding, Reservations) {
  run_source("resb 4\nresw 3\nresb 0\nrest 1", -1);
  // Four lines give three calls, because a reservation of zero bytes makes none. The lengths are
  // in bytes: resw 3 is 6 and rest 1 is 10.
  ASSERT_EQ(source_format.calls.size(), 3u);
  EXPECT_EQ(source_format.calls[0].type, OUT_RESV | 4);
  EXPECT_EQ(source_format.calls[1].type, OUT_RESV | 6);
  EXPECT_EQ(source_format.calls[2].type, OUT_RESV | 10);
}

// assemble called directly, to see the listing's TIMES levels.
TEST(Encoding, TimesListingLevels) {
  recording_listing listing;
  // The line is a writable array because the parser takes a non-const buffer.
  char text[] = "times 3 nop";
  reset_encoder_test();
  symtab_open();
  asm_location here{0, 0, 1};
  parser_set_context(&source_format, &here);
  eval_set_context(&source_format, symbol_value, &here);
  instruction ins{};
  parse_source_line(2, text, &ins, record_report, expr_evaluate, symbol_define);
  // reset_encoder_test clears the reports and events but not the calls a format has recorded, so
  // that is done here.
  source_format.calls.clear();
  EXPECT_EQ(assemble(0, 0, 16, 0x0F000000, &ins, &source_format, record_report, &listing),
            3);
  // One copy is the triple list, dbg, out. The first copy stands outside the TIMES level; only the
  // repeats lie between up and down.
  EXPECT_EQ(events, (std::vector<std::string>{"list", "dbg", "out", "up", "list", "dbg",
                                              "out", "list", "dbg", "out", "down"}));
  instruction_free(&ins);

  char data[] = "times 2 db 7";
  // The event list is shared and only grows, so what the previous line left must go before the
  // next comparison.
  events.clear();
  parse_source_line(2, data, &ins, record_report, expr_evaluate, symbol_define);
  EXPECT_EQ(assemble(0, 0, 16, 0x0F000000, &ins, &source_format, record_report, &listing),
            2);
  EXPECT_EQ(events, (std::vector<std::string>{"list", "dbg", "out", "up", "list", "dbg",
                                              "out", "down"}));
  instruction_free(&ins);

  char once[] = "times 1 nop";
  events.clear();
  parse_source_line(2, once, &ins, record_report, expr_evaluate, symbol_define);
  assemble(0, 0, 16, 0x0F000000, &ins, &source_format, record_report, &listing);
  // A single copy has no repeats, so no level is opened.
  EXPECT_EQ(events, (std::vector<std::string>{"list", "dbg", "out"}));
  instruction_free(&ins);
  line_scan_reset();
  symtab_close();
}

// Three counts must match: the size from the first pass, the return value of the final pass, and
// the bytes the format was handed. If sizing and output disagreed, labels after the line would be
// off. For example, times 3 db 1, 'abc' is 3 * (1 + 3) = 12.
TEST(Encoding, SizeAndAssembleAgreeOnDataAndPrefixes) {
  const char* lines[] = {"times 3 db 1, 'abc'", "dt 'x'", "times 4 rep movsb",
                         "a16 o32 lodsw", "times 5 resw 2", "dd 1.5, 2"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    reset_encoder_test();
    symtab_open();
    asm_location here{0, 0, 1};
    parser_set_context(&source_format, &here);
    eval_set_context(&source_format, symbol_value, &here);
    std::string text = line;
    instruction ins{};
    parse_source_line(1, text.data(), &ins, record_report, expr_evaluate, symbol_define);
    const int32_t sized = instruction_size(0, 0, 16, 0x0F000000, &ins, record_report);
    instruction_free(&ins);
    // The text is filled in again so that the second parse starts from the original line, whatever
    // the first did to its buffer.
    text = line;
    parse_source_line(2, text.data(), &ins, record_report, expr_evaluate, symbol_update);
    source_format.calls.clear();
    const int32_t produced =
        assemble(0, 0, 16, 0x0F000000, &ins, &source_format, record_report, nullptr);
    instruction_free(&ins);
    EXPECT_EQ(sized, produced);
    // emitted_size is used rather than the image because the image leaves reservations out, and
    // the resw line consists of nothing else.
    EXPECT_EQ(produced, source_format.emitted_size());
    line_scan_reset();
    symtab_close();
  }
}

// Supplies a 5000-byte file in which the byte at offset i is i & 0xFF, so an expected byte can be
// worked out from its offset alone.
class IncbinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = temp_path("data.bin");
    FILE* f = fopen(path.c_str(), "wb");
    for (int i = 0; i < 5000; i++) fputc(i & 0xFF, f);
    fclose(f);
  }
  void TearDown() override { remove(path.c_str()); }
  std::string line(const std::string& rest) { return "incbin '" + path + "'" + rest; }
  std::string path;
};

TEST_F(IncbinTest, WholeFileInChunks) {
  run_source(line(""), -1);
  ASSERT_EQ(source_format.calls.size(), 3u);  // 2048 + 2048 + 904
  EXPECT_EQ(source_format.calls[0].length(), 2048u);
  EXPECT_EQ(source_format.calls[2].length(), 904u);
  const std::vector<uint8_t> image = source_format.image();
  ASSERT_EQ(image.size(), 5000u);
  // This is 0x87, as 4999 is 0x1387; a chunk read twice or out of order would shift the pattern.
  EXPECT_EQ(image[4999], 4999 & 0xFF);
  EXPECT_TRUE(reports.empty());
}

TEST_F(IncbinTest, OffsetLengthAndRepetition) {
  run_source(line(", 2, 3") + "\nnop", -1);
  EXPECT_EQ(hex_text(source_format.image()), "02 03 04 90 ");
  // Offset 4998 leaves two bytes, 86 87, in each copy.
  run_source("times 2 " + line(", 4998") + "\nlabel: dw label", -1);
  // The label after the line lies at 4: both copies were counted.
  EXPECT_EQ(hex_text(source_format.image()), "86 87 86 87 04 00 ");
  // A length past the end is cut to what the file still holds: 5000 - 4990 = 10.
  run_source(line(", 4990, 100"), -1);
  EXPECT_EQ(source_format.image().size(), 10u);
}

TEST_F(IncbinTest, Problems) {
  run_source("incbin 'no/such/file.bin'\nnop", -1);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"`incbin': unable to open file `no/such/file.bin'"});

  // A directory opens on some systems but cannot be read.
  run_source("incbin '/'", -1);
  EXPECT_EQ(reports_of(SEV_ERROR), std::vector<std::string>{"`incbin': unable to open file `/'"});

  // Beyond the end: a warning, and the line takes no room.
  run_source(line(", 6000") + "\nlabel: dw label", -1);
  EXPECT_TRUE(reports_of(SEV_ERROR).empty());
  EXPECT_EQ(reports_of(SEV_WARNING),
            std::vector<std::string>{"`incbin': start offset 6000 lies beyond the end of file `" +
                                     path + "'"});
  // The label is still at 0, which shows that the skipped line added nothing to the offset.
  EXPECT_EQ(hex_text(source_format.image()), "00 00 ");

  run_source(line(", -1"), -1);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"`incbin': start offset -1 is negative"});
  run_source(line(", 0, -5"), -1);
  EXPECT_EQ(reports_of(SEV_ERROR), std::vector<std::string>{"`incbin': length -5 is negative"});

  // Names are cut to 259 characters before the file is opened.
  const std::string long_name(300, 'n');
  run_source("incbin '" + long_name + "'", -1);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"`incbin': unable to open file `" +
                                     std::string(259, 'n') + "'"});
}

TEST(Encoding, HugeLinesAreRefused) {
  // The product is 10,000,000,000 bytes, far above what a signed 32-bit size can hold.
  run_source("times 1000000 resb 10000", -1);
  EXPECT_EQ(reports_of(SEV_ERROR), std::vector<std::string>{"line size exceeds 2 GB"});
  // 0x20000000 doublewords of 4 bytes make 0x80000000, just one more than the largest signed
  // 32-bit value.
  run_source("resd 20000000h", -1);
  EXPECT_EQ(reports_of(SEV_ERROR).size(), 1u);
  EXPECT_TRUE(source_format.calls.empty());
  // Zero-sized copies are cheap however many there are.
  run_source("times 2000000000 resb 0\nnop", -1);
  EXPECT_TRUE(reports_of(SEV_ERROR).empty());
  EXPECT_EQ(hex_text(source_format.image()), "90 ");
}

// The entry point on records the pass loop would never hand over: what the
// final pass must still do soundly.
class AssembleEntry : public ::testing::Test {
 protected:
  // Only the final pass is run in most of these tests, so a line meets assemble without having
  // been sized first.
  void SetUp() override {
    reset_encoder_test();
    symtab_open();
    parser_set_context(&source_format, &here);
    eval_set_context(&source_format, symbol_value, &here);
    source_format.calls.clear();
  }
  void TearDown() override {
    instruction_free(&ins);
    line_scan_reset();
    symtab_close();
  }
  int32_t final_pass(const char* line, recording_listing* listing = nullptr) {
    // The previous record is released before text is overwritten, since parsed items can point
    // into that buffer. For the same reason text is a member and lives as long as ins.
    instruction_free(&ins);
    text = line;
    parse_source_line(2, text.data(), &ins, record_report, expr_evaluate, symbol_define);
    return assemble(0, 0, 16, 0x0F000000, &ins, &source_format, record_report, listing);
  }
  asm_location here{0, 0, 1};
  instruction ins{};
  std::string text;
};

TEST_F(AssembleEntry, AnAddressFailingOnlyInTheFinalPassProducesNothing) {
  EXPECT_EQ(final_pass("mov ax, [si+di]"), 0);
  EXPECT_EQ(reports_of(SEV_ERROR), std::vector<std::string>{"invalid effective address"});
  EXPECT_TRUE(source_format.calls.empty());
}

TEST_F(AssembleEntry, PrefixErrorsOncePerLine) {
  // The rejected prefix adds no byte and does not stop the line: three nops come out, with one
  // error rather than one per copy.
  EXPECT_EQ(final_pass("times 3 segr7 nop"), 3);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"segr6 and segr7 cannot be used as prefixes"});
  EXPECT_EQ(hex_text(source_format.image()), "90 90 90 ");
}

TEST_F(AssembleEntry, MatchingFailsOnlyHere) {
  text = "mov ax, bl";
  parse_source_line(1, text.data(), &ins, record_report, expr_evaluate, symbol_define);
  // Sizing reports a failed match only through its result of -1; the message is left to the final
  // pass, which then returns 0.
  EXPECT_EQ(instruction_size(0, 0, 16, 0x0F000000, &ins, record_report), -1);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(final_pass("mov ax, bl"), 0);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"invalid combination of opcode and operands"});
  // A mnemonic number outside the list has no templates at all.
  reports.clear();
  ins.mnemonic = MNEMONIC_COUNT + 5;
  EXPECT_EQ(assemble(0, 0, 16, 0x0F000000, &ins, &source_format, record_report, nullptr), 0);
  EXPECT_EQ(reports_of(SEV_ERROR),
            std::vector<std::string>{"invalid combination of opcode and operands"});
  // A mnemonic of -1 yields size 0 from both entry points, unlike the -1 that sizing returns when
  // no template matches.
  ins.mnemonic = -1;
  EXPECT_EQ(assemble(0, 0, 16, 0x0F000000, &ins, &source_format, record_report, nullptr), 0);
  EXPECT_EQ(instruction_size(0, 0, 16, 0x0F000000, &ins, record_report), 0);
}

TEST_F(AssembleEntry, IncbinListingLevels) {
  const std::string path = temp_path("levels.bin");
  FILE* f = fopen(path.c_str(), "wb");
  fputs("abc", f);
  fclose(f);
  recording_listing listing;
  const std::string line = "times 2 incbin '" + path + "'";
  EXPECT_EQ(final_pass(line.c_str(), &listing), 6);
  // The INCBIN level (4) closes before the TIMES level (5) opens, and the second copy does not
  // open another INCBIN level.
  EXPECT_EQ(listing.levels, (std::vector<std::string>{"up 4", "down 4", "up 5", "down 5"}));
  EXPECT_EQ(hex_text(source_format.image()), "61 62 63 61 62 63 ");
  remove(path.c_str());
}

using AssembleEntryDeathTest = AssembleEntry;

TEST_F(AssembleEntryDeathTest, NegativeTimesOnDataIsAnInternalFault) {
  text = "db 1";
  parse_source_line(2, text.data(), &ins, record_report, expr_evaluate, symbol_define);
  // The count is set on the parsed record directly, so the check inside assemble is what gets
  // exercised.
  ins.times = -1;
  // record_report prints a panic to standard error and exits with code 3. This happens in a child
  // process, so the fixture's TearDown still runs here. The expected text is a regular expression,
  // hence the escaped parentheses.
  EXPECT_EXIT(assemble(0, 0, 16, 0x0F000000, &ins, &source_format, record_report, nullptr),
              testing::ExitedWithCode(3), "instruction->times < 0 \\(-1\\) in assemble\\(\\)");
}
