/*
 * Runs parse_command_line on made-up argument lists and checks the globals it fills, the hooks it
 * calls and the reports it writes. Arguments can also come from the VEKTENV variable, from -@
 * files with one argument per line and from @ files split into words. The parsed state stays in
 * globals between calls, so a second parse in one test continues from the first unless
 * options_reset comes between. Ordinary errors let parsing go on to the last argument, while fatal
 * ones end it with status 1.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver_harness.h"

namespace {

// The hooks are lambdas without captures, so they record into this namespace variable. SetUp
// empties it for each test.
std::vector<std::string> pp_calls;

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VEKTENV");
    // Puts the default format back, so that a format chosen by an earlier test does not carry
    // over. The Environment cases show that this default is bin.
    options_reset(formats_init(report_diagnostic));
    pp_calls.clear();
    preproc_hooks hooks;
    hooks.define = [](const char* t) { pp_calls.push_back("D " + std::string(t)); };
    hooks.undefine = [](const char* t) { pp_calls.push_back("U " + std::string(t)); };
    hooks.include_dir = [](const char* t) { pp_calls.push_back("I " + std::string(t)); };
    hooks.pre_include = [](const char* t) { pp_calls.push_back("P " + std::string(t)); };
    options_set_preproc_hooks(hooks);
  }
  // The environment and the hooks belong to the process and outlive the fixture, so both are put
  // back here for whatever test runs next.
  void TearDown() override {
    unsetenv("VEKTENV");
    options_set_preproc_hooks(preproc_hooks{});
    for (const std::string& f : files_) remove(f.c_str());
  }

  // Parses "vekt args..." and returns the exit status (-1: it returned).
  int parse(std::vector<std::string> args) {
    // The program name goes in before any pointer is taken, because inserting moves the strings
    // and would leave earlier pointers dangling. The strings die when parse returns, so names that
    // the tests read afterwards must not point into them.
    args.insert(args.begin(), "vekt");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null follows the C convention for argv and is not part of the count, which comes
    // from args.size().
    argv.push_back(nullptr);
    return exit_status_of([&] {
      parse_command_line(static_cast<int>(args.size()), argv.data());
    });
  }

  std::string write_file(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // anything reads it. Binary mode keeps \r and \x1a as they are written.
    std::ofstream(name, std::ios::binary) << text;
    files_.push_back(name);
    return name;
  }

  report_capture capture;

 private:
  std::vector<std::string> files_;
};

TEST_F(Options, OutputNameForms) {
  EXPECT_EQ(parse({"-ofoo.o", "a.asm"}), -1);
  EXPECT_STREQ(output_name, "foo.o");
  EXPECT_STREQ(input_name, "a.asm");
  // Forgets the names of the previous call. Without this the next a.asm would count as a second
  // input file.
  options_reset(selected_format);
  EXPECT_EQ(parse({"-o", "foo.o", "a.asm"}), -1);
  EXPECT_STREQ(output_name, "foo.o");
  EXPECT_STREQ(input_name, "a.asm");
  options_reset(selected_format);
  // Leading blanks of an attached parameter are skipped.
  EXPECT_EQ(parse({"-o  bar.o", "-l", "x.lst", "a.asm"}), -1);
  EXPECT_STREQ(output_name, "bar.o");
  EXPECT_STREQ(list_name, "x.lst");
  EXPECT_EQ(capture.take(), "");
  EXPECT_EQ(settings.errors_seen, 0);
}

// a.asm stays the input file across the three calls. That is why the second call complains about
// more than one input and the third does not complain about a missing one.
TEST_F(Options, MissingParameters) {
  EXPECT_EQ(parse({"a.asm", "-o"}), -1);
  EXPECT_EQ(parse({"-l", "", "a.asm"}), -1);  // an empty next argument
  EXPECT_EQ(parse({"--prefix"}), -1);
  EXPECT_EQ(capture.take(),
            "vekt: error: option `-o' requires an argument\n"
            "vekt: error: option `-l' requires an argument\n"
            "vekt: error: more than one input file specified\n"
            "vekt: error: option `--prefix' requires an argument\n");
  // Four errors were reported and the value is still 1, so it is a flag and not a count.
  EXPECT_EQ(settings.errors_seen, 1);
  EXPECT_EQ(settings.usage_hint_pending, 1);
}

TEST_F(Options, OptimizationLevels) {
  // Levels 0 to 3 are mapped to -1, 0, 10 and 15, and larger numbers are taken as they are. A v or
  // + turns on the verbose flag and leaves the level alone, so -O2v gives 10 and 1. With several
  // switches the last one wins: -O3 -O1 ends at 0.
  struct {
    std::vector<std::string> args;
    int level;
    int verbose;
  } cases[] = {
      {{"-O0"}, -1, 0},       {{"-O1"}, 0, 0},      {{"-O2"}, 10, 0},
      {{"-O3"}, 15, 0},       {{"-O4"}, 4, 0},      {{"-O12"}, 12, 0},
      {{"-O", "2"}, 10, 0},   {{"-Ov"}, -1, 1},     {{"-O+"}, -1, 1},
      {{"-O2v"}, 10, 1},      {{"-O31"}, 31, 0},    {{"-O3", "-O1"}, 0, 0},
      {{"-O99999999999"}, 0x7fffffff, 0},  // saturates rather than wraps
  };
  for (auto& c : cases) {
    settings_reset();
    options_reset(selected_format);
    c.args.push_back("a.asm");
    EXPECT_EQ(parse(c.args), -1) << c.args[0];
    EXPECT_EQ(settings.optimize_level, c.level) << c.args[0];
    EXPECT_EQ(settings.optimize_verbose, c.verbose) << c.args[0];
  }
  EXPECT_EQ(capture.take(), "");

  // The bad switch comes first and is fatal, so a.asm is not reached and the loop needs no reset
  // between rounds.
  for (const char* bad : {"-Ox", "-O3x", "-O-1"}) {
    EXPECT_EQ(parse({bad, "a.asm"}), 1) << bad;
    EXPECT_EQ(capture.take(),
              "vekt: fatal: command line optimization level must be 'v', "
              "0..3 or <nn>\n")
        << bad;
  }
}

TEST_F(Options, WarningSwitches) {
  EXPECT_EQ(parse({"-w+orphan-labels", "-w-number-overflow",
                   "-w+MACRO-PARAMS", "a.asm"}),
            -1);
  EXPECT_EQ(settings.warning_off[WARN_ORPHAN_LABELS], 0);
  EXPECT_EQ(settings.warning_off[WARN_NUMBER_OVERFLOW], 1);
  EXPECT_EQ(settings.warning_off[WARN_MACRO_PARAMS], 0);
  // No switch named this class, so it shows the default, which is off.
  EXPECT_EQ(settings.warning_off[WARN_MACRO_SELFREF], 1);
  EXPECT_EQ(capture.take(), "");
  options_reset(selected_format);
  // The bad forms are an unknown class, a missing sign, nothing at all and a sign without a name.
  // Four errors for four arguments also show that a bare -w does not take the next argument as its
  // parameter.
  EXPECT_EQ(parse({"-w+foo", "-wfoo", "-w", "-w+"}), -1);
  EXPECT_EQ(capture.take(),
            "vekt: error: invalid option to `-w'\n"
            "vekt: error: invalid option to `-w'\n"
            "vekt: error: invalid option to `-w'\n"
            "vekt: error: invalid option to `-w'\n"
            "vekt: error: no input file specified\n");
}

TEST_F(Options, PrefixAndPostfix) {
  EXPECT_EQ(parse({"--prefix", "_abcdefghijk", "--POSTFIX", "@x", "a.asm"}),
            -1);
  // Only the first nine of the twelve characters are kept, and no error is reported for the cut.
  EXPECT_STREQ(settings.global_prefix, "_abcdefgh");
  EXPECT_STREQ(settings.global_suffix, "@x");
  // An unknown long option takes no parameter, so x is read as a file name and collides with
  // a.asm.
  EXPECT_EQ(parse({"--frob", "x"}), -1);
  EXPECT_EQ(capture.take(),
            "vekt: error: unrecognised option `--frob'\n"
            "vekt: error: more than one input file specified\n");
}

TEST_F(Options, OutputAndDebugFormatSelection) {
  EXPECT_EQ(parse({"-f", "obj", "a.asm"}), -1);
  ASSERT_STREQ(selected_format->keyword, "obj");
  EXPECT_STREQ(selected_format->current_debug->keyword, "borland");
  // The format chosen by the previous call is still selected, so -F alone searches the debug
  // formats of obj.
  EXPECT_EQ(parse({"-Fnull"}), -1);
  EXPECT_STREQ(selected_format->current_debug->keyword, "null");
  // A later -f resets the debug format: -F before -f is lost.
  options_reset(formats_init(report_diagnostic));
  EXPECT_EQ(parse({"-F", "null", "-f", "obj", "a.asm"}), -1);
  EXPECT_STREQ(selected_format->current_debug->keyword, "borland");
  EXPECT_EQ(capture.take(), "");

  // Format keywords are matched with their case, unlike warning classes and the -X names. The
  // fatal report leaves obj selected.
  EXPECT_EQ(parse({"-f", "BIN"}), 1);
  EXPECT_EQ(capture.take(),
            "vekt: fatal: unrecognised output format `BIN' - use -hf for a "
            "list\ntype `vekt -h' for help\n");
  EXPECT_EQ(parse({"-F", "borland"}), -1);  // obj is still selected
  // -F is looked up in the format selected at that moment. After -f elf this is elf, which has no
  // borland.
  EXPECT_EQ(parse({"-f", "elf", "-F", "borland"}), 1);
  EXPECT_EQ(capture.take(),
            "vekt: fatal: unrecognized debug format `borland' for output "
            "format `elf'\ntype `vekt -h' for help\n");
}

TEST_F(Options, ErrorFormatAndStream) {
  // The name after -X ignores case. The choice is seen through diag_report(), which returns the
  // report function in use.
  EXPECT_EQ(parse({"-X", "VC", "a.asm"}), -1);
  EXPECT_EQ(diag_report(), report_diagnostic_vc);
  EXPECT_EQ(parse({"-Xgnu"}), -1);
  EXPECT_EQ(diag_report(), report_diagnostic);
  EXPECT_EQ(parse({"-Xmsvc"}), 1);
  EXPECT_EQ(capture.take(),
            "vekt: fatal: unrecognized error reporting format `msvc'\n"
            "type `vekt -h' for help\n");
  // The directory does not exist, so opening fails. The note gives the system's reason, and the
  // usage hint comes after it.
  EXPECT_EQ(parse({"-E", "no-such-dir/err.txt"}), 1);
  EXPECT_EQ(capture.take(),
            "vekt: fatal: cannot open file `no-such-dir/err.txt' for error "
            "messages\n"
            "vekt: note: no-such-dir/err.txt: No such file or directory\n"
            "type `vekt -h' for help\n");
}

TEST_F(Options, PreprocessorSettingsInOrder) {
  EXPECT_EQ(parse({"-DA=1", "-d", "B", "-UA", "-u", "C", "-Iinc/", "-i",
                   "lib/", "-Pfirst.mac", "-p", "second.mac", "a.asm"}),
            -1);
  // The attached and the separate form give the same call, and the calls come in command-line
  // order.
  EXPECT_EQ(pp_calls, (std::vector<std::string>{
                          "D A=1", "D B", "U A", "U C", "I inc/", "I lib/",
                          "P first.mac", "P second.mac"}));
}

TEST_F(Options, SimpleFlags) {
  EXPECT_EQ(parse({"-e", "-a", "-g", "-t", "a.asm"}), -1);
  EXPECT_EQ(settings.run_mode, RUN_PREPROCESS);
  EXPECT_EQ(use_plain_source, 1);
  EXPECT_EQ(settings.debug_info_wanted, 1);
  EXPECT_EQ(settings.tasm_mode, 1);
  // -e and -M set the same field, so the later one replaces the earlier.
  EXPECT_EQ(parse({"-M"}), -1);
  EXPECT_EQ(settings.run_mode, RUN_DEPENDENCIES);
}

TEST_F(Options, InputFileRules) {
  // The first name is kept and later ones are reported.
  EXPECT_EQ(parse({"a.asm", "-o", "x", "b.asm", "-l", "y"}), -1);
  EXPECT_STREQ(input_name, "a.asm");
  // Every argument was still read.
  EXPECT_STREQ(output_name, "x");
  EXPECT_STREQ(list_name, "y");
  EXPECT_EQ(capture.take(),
            "vekt: error: more than one input file specified\n");
  options_reset(selected_format);
  // After -- a leading dash no longer marks an option, so the name is taken whole.
  EXPECT_EQ(parse({"--", "-odd.asm"}), -1);
  EXPECT_STREQ(input_name, "-odd.asm");
  EXPECT_STREQ(output_name, "");
  options_reset(selected_format);
  EXPECT_EQ(parse({}), -1);
  // A lone dash is a file name and not an option, which makes a.asm the second one.
  EXPECT_EQ(parse({"-q", "-", "a.asm"}), -1);
  EXPECT_STREQ(input_name, "-");  // standard input
  EXPECT_EQ(capture.take(),
            "vekt: error: no input file specified\n"
            "vekt: error: unrecognised option `-q'\n"
            "vekt: error: more than one input file specified\n");
}

TEST_F(Options, OverlongFileNamesAreRejected) {
  std::string name(5000, 'n');
  // A name that is too long is dropped and not shortened. The input therefore stays empty, and the
  // missing input file is reported as well.
  EXPECT_EQ(parse({name, "-o", name, "-l" + name}), -1);
  EXPECT_STREQ(input_name, "");
  EXPECT_STREQ(output_name, "");
  EXPECT_EQ(capture.take(),
            "vekt: error: file name longer than 4095 characters\n"
            "vekt: error: file name longer than 4095 characters\n"
            "vekt: error: file name longer than 4095 characters\n"
            "vekt: error: no input file specified\n");
  // FILE_NAME_MAX leaves room for the closing null, so one character less is the longest name that
  // fits.
  std::string longest(FILE_NAME_MAX - 1, 'k');
  EXPECT_EQ(parse({longest}), -1);
  EXPECT_EQ(std::string(input_name), longest);
}

TEST_F(Options, Environment) {
  // A value that starts with a dash is split at blanks. Otherwise its first character is the
  // separator: "!-f!elf!!-oout.o" gives -f, elf and -oout.o, with the empty piece skipped, and
  // "foo.asm" is split at f, which leaves oo.asm.
  struct {
    const char* value;
    const char* format;
    const char* output;
    const char* input;
  } cases[] = {
      {"-f elf -o out.o", "elf", "out.o", "a.asm"},
      {"!-f!elf!!-oout.o", "elf", "out.o", "a.asm"},
      {"foo.asm", "bin", "", "oo.asm"},
      {"  -o   spaced  ", "bin", "spaced", "a.asm"},
      {"", "bin", "", "a.asm"},
  };
  for (const auto& c : cases) {
    options_reset(formats_init(report_diagnostic));
    setenv("VEKTENV", c.value, 1);
    // oo.asm from the environment comes first; a.asm is then a second name.
    EXPECT_EQ(parse({"a.asm"}), -1);
    EXPECT_STREQ(selected_format->keyword, c.format) << c.value;
    EXPECT_STREQ(output_name, c.output) << c.value;
    EXPECT_STREQ(input_name, c.input) << c.value;
  }
  // Command-line options come later and override.
  options_reset(formats_init(report_diagnostic));
  setenv("VEKTENV", "-o env.o", 1);
  EXPECT_EQ(parse({"-o", "cmd.o", "a.asm"}), -1);
  EXPECT_STREQ(output_name, "cmd.o");
}

TEST_F(Options, LineFiles) {
  // Blanks around an argument and the \r are removed, and \x1a ends its line, so the last line
  // gives just foo.asm.
  write_file("opts_lines.rsp", "-o\n  out.bin  \r\n\t foo.asm \x1a junk\n");
  EXPECT_EQ(parse({"-@", "opts_lines.rsp"}), -1);
  EXPECT_STREQ(output_name, "out.bin");
  EXPECT_STREQ(input_name, "foo.asm");
  EXPECT_EQ(capture.take(), "");

  // No nesting: -@ inside is an unknown option, '@' starts a file name.
  options_reset(selected_format);
  // The closing -o has neither a line end nor a parameter after it. It is still seen, and reported
  // once the file runs out.
  write_file("opts_nested.rsp", "-@other\n@name.asm\n-o");
  EXPECT_EQ(parse({"-@opts_nested.rsp"}), -1);
  EXPECT_STREQ(input_name, "@name.asm");
  EXPECT_EQ(capture.take(),
            "vekt: error: unrecognised option `-@'\n"
            "vekt: error: option `-o' requires an argument\n");

  // A long line is read whole.
  options_reset(selected_format);
  std::string long_name(3000, 'q');
  write_file("opts_long.rsp", "-o\n" + long_name + "\n");
  EXPECT_EQ(parse({"-@opts_long.rsp", "a.asm"}), -1);
  EXPECT_EQ(std::string(output_name), long_name);

  // A -@ file that cannot be opened is an ordinary error with a reason, and parsing returns
  // normally.
  EXPECT_EQ(parse({"-@", "no-such.rsp"}), -1);
  EXPECT_EQ(parse({"-@"}), -1);
  EXPECT_EQ(capture.take(),
            "vekt: error: unable to open response file `no-such.rsp'\n"
            "vekt: note: no-such.rsp: No such file or directory\n"
            "vekt: error: option `-@' requires an argument\n");
}

TEST_F(Options, WordFiles) {
  // Each line is split by the same rule as VEKTENV, on its own: the first at blanks, the second at
  // the ! it starts with.
  write_file("opts_words.rsp",
             "-f elf -o w.o\n"
             "!-l!w.lst\n"
             "-DX=1\n");
  // The argument after @file is taken as it stands, '@' or not.
  EXPECT_EQ(parse({"@opts_words.rsp", "@main.asm", "-O2"}), -1);
  EXPECT_STREQ(selected_format->keyword, "elf");
  EXPECT_STREQ(output_name, "w.o");
  EXPECT_STREQ(list_name, "w.lst");
  EXPECT_STREQ(input_name, "@main.asm");
  EXPECT_EQ(settings.optimize_level, 10);
  EXPECT_EQ(pp_calls, (std::vector<std::string>{"D X=1"}));
  EXPECT_EQ(capture.take(), "");

  // Unreadable word files are skipped silently.  After "--" a word file is
  // still read, but its words are file names.
  options_reset(formats_init(report_diagnostic));
  write_file("opts_name.rsp", "-x.asm\n");
  // The unreadable file still counts as an @ file, so the -- after it is taken as it stands. The
  // next @ argument is a word file again.
  EXPECT_EQ(parse({"@no-such.rsp", "--", "@opts_name.rsp"}), -1);
  EXPECT_STREQ(input_name, "-x.asm");
  EXPECT_EQ(capture.take(), "");
}

}  // namespace
