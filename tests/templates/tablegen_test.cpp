// vekt_tablegen: every kind of bad row is rejected with "file:line: ..."
// and no tables are written; a good file compiles to the expected records.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef TABLEGEN_PATH
#error "TABLEGEN_PATH must name the vekt_tablegen executable"
#endif

namespace fs = std::filesystem;

// The tool's exit code and all it printed, with stdout and stderr merged in the order they reached
// the pipe.
struct run_result {
  // Exit code of the tool, or -1 if it did not exit normally, so a crash equals neither the 0 nor
  // the 1 that the tests expect.
  int status;
  std::string output;
};

// Gives each test a scratch directory of its own and runs the real executable in it through the
// shell. A test writes its row files with write(), passes the returned paths to run(), then reads
// what the tool left at out("rows.cpp") and out("origins.cpp").
class Tablegen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs of the binary apart, and the test name keeps the tests of
    // one process apart.
    dir_ = fs::temp_directory_path() /
           ("vekt_tablegen_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces a file of the same name, which lets loops reuse one name. The full path is returned
  // because the tool's messages are expected to repeat the path it was given.
  std::string write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the tool opens it.
    std::ofstream(p) << text;
    return p.string();
  }

  // Runs the tool with the two output paths first, then `files`. That string goes unquoted into
  // the command, so it may hold several paths or --long between them, and no path may contain
  // blanks or shell characters.
  run_result run(const std::string& files) {
    // popen's "r" mode captures stdout alone; 2>&1 brings the error messages into the same pipe.
    std::string cmd = std::string(TABLEGEN_PATH) + " " + out("rows.cpp") + " " + out("origins.cpp") +
                      " " + files + " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    std::string text;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
    // pclose waits for the child and returns a wait status, not an exit code, hence the macros
    // below. The pipe is read to its end first, as a child blocked on a full pipe would not exit.
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
  }

  // Builds a path in the scratch directory without creating the file, so tests can also ask
  // whether the tool wrote it.
  std::string out(const std::string& name) { return (dir_ / name).string(); }

  fs::path dir_;
};

// One bad row per case, after a good one so the line number is 2.
struct bad_case {
  const char* row;
  // Text that must occur in the output. RejectsEachBadRowWithItsPosition accepts it anywhere,
  // LongModeRows wants it right after "path:2: ".
  const char* message;
};

// Grouped by the column at fault: mnemonic, operands, program, then level and flags. Program codes
// are octal and argument bytes end in h: code 02 takes two bytes, so `02 88h' lacks one, and 0400
// is 256, more than a byte holds. Operands count from 0, so a row with one operand has no operand
// 1 for code 101 to read.
static const bad_case bad_cases[] = {
    {"mvo      r8,r8      01 88h 101          8086", "unknown mnemonic `mvo'"},
    {"jnz      imm        330 70h 050         8086", "unknown mnemonic `jnz'"},
    {"db       imm        01 00h              8086", "`db' is not assembled from templates"},
    {"mov      r64,r8     01 88h 101          8086", "unknown operand notation `r64'"},
    {"mov      r8,r8:fr   01 88h 101          8086", "unknown operand notation `r8:fr'"},
    {"mov      r8,r8      01 88h 013          8086", "unknown byte code 013"},
    {"mov      r8,r8      01 88h 374          8086", "unknown byte code 374"},
    {"mov      r8,r8      0400 88h            8086", "unknown byte code 0400"},
    {"mov      r8,r8      02 88h              8086", "missing argument byte after code 02"},
    {"mov      r8,r8      01                  8086", "missing argument byte after code 01"},
    {"mov      r8,r8      88h 101             8086", "argument byte `88h' follows no code"},
    {"add      rm16,imm   320 134 81h 200 131 8086",
     "code 134 must be followed by 01 and an opcode byte"},
    {"mov      r8         01 88h 101          8086", "program reads operand 1 but the row has 1"},
    {"mov      void       010 B0h             8086", "program reads operand 0 but the row has 0"},
    {"imul     r16,r16    320 01 6Bh 110 016  186", "program reads operand 2 but the row has 2"},
    {"mov      r8,r8,r8,r8 01 88h 101         8086", "more than three operands"},
    {"mov      r8,r8      01 88h 101", "missing processor level"},
    {"mov      r8,r8      01 88h 101          pentium", "unknown processor level `pentium'"},
    {"mov      r8,r8      01 88h 101          8086 SAME", "unknown flag `SAME'"},
    {"mov      r8,r8      01 88h 101          8086 386", "second processor level `386'"},
    {"mov      r8,r8      01 88h 101          8086 S8 S16", "more than one of S8, S16, S32, S64"},
    {"mov      r8,r8      01 88h 101          8086 AR0 AR1", "more than one of AR0, AR1, AR2"},
    {"mov      r8,r8      330 88h 101         8086",
     "code 330 in a row of a mnemonic without a condition"},
    {"jmp      imm        01 EBh 371 050      8086", "code 371 must be the first code"},
    {"set      r8         300 02 0Fh 90h 200  386", "row of a condition family without code 330"},
};

TEST_F(Tablegen, RejectsEachBadRowWithItsPosition) {
  // All cases share one directory, and the EXPECT checks let the loop go on, so one run shows each
  // row that was wrongly accepted or wrongly worded.
  for (const bad_case& c : bad_cases) {
    std::string path = write("bad.txt", std::string("aaa void 01 37h 8086  # fine\n") + c.row + "\n");
    run_result r = run(path);
    EXPECT_EQ(r.status, 1) << c.row;
    EXPECT_NE(r.output.find(path + ":2: "), std::string::npos) << c.row << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.row << "\n" << r.output;
    EXPECT_EQ(r.output.find(":1: "), std::string::npos) << "good row blamed: " << r.output;
    // Although the first row is good, the bad one must keep the whole table from being written.
    EXPECT_FALSE(fs::exists(out("rows.cpp"))) << c.row;
  }
}

// A mnemonic's rows are its match order: they may not be scattered, not
// even across files.
TEST_F(Tablegen, RejectsSplitMnemonicRows) {
  std::string a = write("a.txt", "nop void 01 90h 8086\naaa void 01 37h 8086\n");
  std::string b = write("b.txt", "\n\nnop void 02 66h 90h 8086\n");
  run_result r = run(a + " " + b);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(b + ":3: rows of `nop' are split: the previous one is at " + a + ":1"),
            std::string::npos)
      << r.output;
}

// Three adjacent lines fail for different reasons: an unknown mnemonic, code 01 without its byte,
// and the unknown level 9086. The tool must go on after each, so positions 1 to 3 and the total
// are checked, not the wording.
TEST_F(Tablegen, ReportsEveryFaultInOneRun) {
  std::string path = write("many.txt", "mvo void 01 90h 8086\nnop void 01 8086\nnop void 01 90h 9086\n");
  run_result r = run(path);
  EXPECT_EQ(r.status, 1);
  for (int line = 1; line <= 3; ++line)
    EXPECT_NE(r.output.find(path + ":" + std::to_string(line) + ": "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("3 error(s)"), std::string::npos) << r.output;
}

// A file that cannot be opened gives an empty string, so a table that was not written shows up as
// a failed find.
static std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows land in mnemonic order whatever the file order, with operand words,
// flags and a program that keeps a zero argument byte; equal programs are
// shared.
TEST_F(Tablegen, CompilesGoodRows) {
  std::string path = write("good.txt",
                           "# comment line\n"
                           "cmpeqps  xmm,m  301 331 02 0Fh C2h 110 01 00h  KATMAI SSE\n"
                           "add  m,r8    300 017 101   8086 SM   # trailing comment\n"
                           "jmp  imm16:far  320 01 EAh 034 037  8086\n"
                           "equ  imm:,imm   -   8086\n"
                           "xlatb void 01 D7h 8086\n"
                           "xlat  void 01 D7h 8086\n");
  run_result r = run(path);
  ASSERT_EQ(r.status, 0) << r.output;
  std::string rows = slurp(out("rows.cpp"));
  // A record starts with a number that rises in output order (add 5, cmpeqps 37, equ 119, jmp
  // 250), then the operand count and three operand words, unused ones zero. The word for m,
  // 0x00204000, is the same here as in cmpeqps, where it is the second operand.
  size_t add = rows.find("{5, 2, {0x00204000, 0x00201001, 0x00000000}, P");
  size_t cmpeqps = rows.find("{37, 2, {0x00201010, 0x00204000, 0x00000000}, P");
  size_t jmp = rows.find("{250, 1, {0x00002022, 0x00000000, 0x00000000}, P");
  // A program written as `-' becomes P0, and level 8086 without flags gives a flag word of zero.
  size_t equ = rows.find("{119, 2, {0x00002200, 0x00002000, 0x00000000}, P0, 0x00000000}");
  ASSERT_NE(add, std::string::npos) << rows;
  ASSERT_NE(cmpeqps, std::string::npos) << rows;
  ASSERT_NE(jmp, std::string::npos) << rows;
  ASSERT_NE(equ, std::string::npos) << rows;
  EXPECT_LT(add, cmpeqps);
  EXPECT_LT(equ, jmp);
  // KATMAI and SSE together make the flag word 0x07010000. The trailing remark names the source
  // file without its directory.
  EXPECT_NE(rows.find("0x07010000},  // cmpeqps good.txt:2"), std::string::npos) << rows;
  // Bytes come out in octal: 0Fh is 017 and C2h is 0302. The last 00 is the argument of code 01
  // and the 0 after it ends the program, so a reader that stopped at the first zero byte would
  // lose the argument.
  EXPECT_NE(rows.find("{0301, 0331, 02, 017, 0302, 0110, 01, 00, 0};"), std::string::npos) << rows;
  EXPECT_NE(rows.find("{0300, 017, 0101, 0};"), std::string::npos);
  // xlat and xlatb share one program.
  size_t programs = 0;
  // D7h is 0327. Counting the definitions of this program tells sharing (1) from one copy for each
  // mnemonic (2).
  for (size_t at = rows.find("= {01, 0327, 0};"); at != std::string::npos;
       at = rows.find("= {01, 0327, 0};", at + 1))
    ++programs;
  EXPECT_EQ(programs, 1u);
  EXPECT_NE(slurp(out("origins.cpp")).find("\"good.txt:3\""), std::string::npos);
}

// The rows of 64-bit mode, after --long: their notation is theirs alone,
// they all need level X64 and cannot be NOLONG; they compile into a table of
// their own.
TEST_F(Tablegen, LongModeRows) {
  // Without --long, r64 is simply unknown, while the other rows are refused for a single trait,
  // such as code 324, the mnemonic cdqe or level X64.
  const bad_case ordinary[] = {
      {"mov      r64,r64    324 01 89h 101      386", "unknown operand notation `r64'"},
      {"cdq      void       324 01 99h          386",
       "64-bit notation outside the rows of 64-bit mode"},
      {"mov      r32,imm    321 010 B8h 054     386",
       "64-bit notation outside the rows of 64-bit mode"},
      {"cdqe     void       01 98h              386",
       "64-bit notation outside the rows of 64-bit mode"},
      {"cdq      void       01 99h              X64",
       "64-bit notation outside the rows of 64-bit mode"},
  };
  for (const bad_case& c : ordinary) {
    std::string path = write("bad.txt", std::string("aaa void 01 37h 8086\n") + c.row + "\n");
    run_result r = run(path);
    EXPECT_EQ(r.status, 1) << c.row;
    EXPECT_NE(r.output.find(path + ":2: " + c.message), std::string::npos) << r.output;
  }
  // Each is written after a good cqo row, so the reported line must again be 2.
  const bad_case long_rows[] = {
      {"cdqe     void       324 01 98h          386", "a row of 64-bit mode needs level X64"},
      {"cdqe     void       324 01 98h          X64 NOLONG", "NOLONG on a row of 64-bit mode"},
  };
  // NOLONG is accepted on an ordinary row, so the second failure below comes from the flag's use
  // after --long.
  const std::string good = write("good.txt", "aaa void 01 37h 8086 NOLONG\n");
  for (const bad_case& c : long_rows) {
    std::string path = write("long.txt", std::string("cqo void 324 01 99h X64\n") + c.row + "\n");
    // The position of --long decides how a file is read: good.txt before it holds ordinary rows,
    // the file after it rows of 64-bit mode.
    run_result r = run(good + " --long " + path);
    EXPECT_EQ(r.status, 1) << c.row;
    EXPECT_NE(r.output.find(path + ":2: " + c.message), std::string::npos) << r.output;
  }

  std::string path = write("long.txt", "mov r64,imm64 324 010 B8h 055 X64\ncqo void 324 01 99h X64\n");
  run_result r = run(good + " --long " + path);
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(out("rows.cpp"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string rows = text.str();
  // r64 is 0x00209008 and imm64 0x00002008; the NOLONG flag is 0x00100000.
  EXPECT_NE(rows.find("0x00209008, 0x00002008, 0x00000000}"), std::string::npos);
  // Level X64 alone gives the flag word 0x0A000000. Line numbers start again in each file, so cqo
  // is long.txt:2 although good.txt was read before it.
  EXPECT_NE(rows.find("0x0A000000},  // cqo long.txt:2"), std::string::npos) << rows;
  EXPECT_NE(rows.find("0x00100000},  // aaa good.txt:1"), std::string::npos);
  EXPECT_NE(rows.find("const instruction_template* const long_template_table[MNEMONIC_ALL_COUNT]"),
            std::string::npos);
}
