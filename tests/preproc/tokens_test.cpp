// Source lines, tokens, joining, the evaluator's token supplier, include
// files and the dependency list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "../support/temp_path.h"
#include "core/corelib.h"
#include "core/input_files.h"
#include "frontend/token.h"
#include "harness.h"
#include "preproc/internals.h"
#include "preproc/preproc.h"

// kind:text pairs, blanks as "_".
static std::string describe(pp_token* list) {
  std::string out;
  for (pp_token* t = list; t; t = t->next) {
    if (!out.empty()) out += ' ';
    if (t->kind == PT_BLANK)
      out += '_';
    else
      out += std::to_string(t->kind) + ":" + (t->text ? t->text : "");
  }
  return out;
}

static std::string tokens_of(const char* text) {
  pp_token* list = tokenise_line(text);
  std::string out = describe(list);
  token_list_free(list);
  return out;
}

TEST(Tokenise, KindsAndBoundaries) {
  struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      // Blanks before a comment go with it; a line never ends in a blank.
      {"mov ax, 1   ; set", "3:mov _ 3:ax 8:, _ 6:1"},
      {"  x  ", "_ 3:x"},
      {"%1 %-2 %+3 %12 %+ a", "4:%1 _ 4:%-2 _ 4:%+3 _ 4:%12 _ 4:%+ _ 3:a"},
      {"%+", "4:%+"},
      {"%{1} %{$foo} %{unclosed", "4:%1 _ 4:%$foo _ 4:%unclosed"},
      {"%macro %$x %$$x %%loop %!PATH", "4:%macro _ 4:%$x _ 4:%$$x _ 4:%%loop _ 4:%!PATH"},
      {"% a %% b %%", "8:% _ 3:a _ 8:%% _ 3:b _ 8:%%"},
      {"$foo $1F $ $$ 0x1F 10h", "3:$foo _ 6:$1F _ 6:$ _ 6:$ 6:$ _ 6:0x1F _ 6:10h"},
      {"1.5", "6:1 3:.5"},
      {"a#b~c$d ?x @y .z", "3:a#b~c$d _ 3:?x _ 3:@y _ 3:.z"},
      {"'it''s' \"a;b\"", "5:'it' 5:'s' _ 5:\"a;b\""},
      {">> << // <= >= == != <> && || ^^ <<<", "8:>> _ 8:<< _ 8:// _ 8:<= _ 8:>= _ 8:== _ 8:!= _ "
                                               "8:<> _ 8:&& _ 8:|| _ 8:^^ _ 8:<< 8:<"},
      {"a\xe9z", "3:a 8:\xe9 3:z"},
      {"; only a comment", ""},
      {"x;y", "3:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

TEST(Tokenise, UnterminatedStringRunsToEndOfLine) {
  pp_result r = preprocess("db 'abc ; not a comment\n");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], "db 'abc ; not a comment");
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], "main.asm:1: warning: unterminated string");
}

TEST(Tokenise, LongTextsSurviveCopiesAndPastes) {
  std::string long_name(5000, 'q');
  pp_token* list = tokenise_line((long_name + " x").c_str());
  pp_token* copy = token_list_copy(list);
  token_append_text(copy, "tail", 4);
  EXPECT_EQ(std::string(copy->text), long_name + "tail");
  EXPECT_EQ(copy->len, 5004);
  EXPECT_EQ(std::string(list->text), long_name);
  token_list_free(list);
  token_list_free(copy);
}

TEST(Join, BlanksEnvironmentAndLocals) {
  setenv("VEKT_PP_TEST_VAR", "value", 1);
  unsetenv("VEKT_PP_TEST_UNSET");
  pp_token* list = tokenise_line("a  b\t%!VEKT_PP_TEST_VAR-%!VEKT_PP_TEST_UNSET+ 1.5");
  char* text = join_tokens(list, 0);
  EXPECT_STREQ(text, "a b value-+ 1.5");
  mem_free(text);
  token_list_free(list);
}

TEST(Join, ContextLocalsMangleWithTheContextSerial) {
  pp_result r = preprocess(lines_of({"%push a", "%push b", "%$x: %$$y: %$x", "%pop", "%$z"}));
  EXPECT_EQ(r.text(), lines_of({"..@1.x: ..@0.y: ..@1.x", "..@0.z"}));
  EXPECT_TRUE(r.messages.empty());
}

// Lines without '%' skip the token lists when nothing in them is a macro;
// the text must be exactly what the tokens would give.  Long lines are read
// sixteen bytes at a time, so lengths run well past that.
TEST(Join, PlainLinesMatchTheTokenPath) {
  const char alphabet[] = "ab_.?@$#~0 9\t;:'\",[]+-<>=!&|^(){}\xe9\x1fzQ";
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (unsigned longest : {14u, 80u}) {
    int plain = 0;
    for (int n = 0; n < 200000; ++n) {
      std::string line;
      for (unsigned len = next() % longest; len > 0; --len) line += alphabet[next() % (sizeof alphabet - 1)];
      char* fast = join_plain_line(line.c_str());
      if (!fast) continue;
      ++plain;
      pp_token* list = tokenise_line(line.c_str());
      char* slow = join_tokens(list, 1);
      EXPECT_STREQ(fast, slow) << '"' << line << '"';
      // Joined where it lies in the source: the newline ends it, whatever
      // follows, and the text after it may be looked at but not taken.
      std::string fast_text = fast;
      std::string in_place = line + "\r\n 'x\"; m";
      char* joined = join_plain_line(in_place.c_str());
      EXPECT_STREQ(joined ? joined : "(null)", fast_text.c_str()) << '"' << line << '"';
      in_place += std::string(20, ' ') + "abc";
      joined = join_plain_line(in_place.c_str(), line.size() + 2, in_place.size());
      EXPECT_STREQ(joined ? joined : "(null)", fast_text.c_str()) << '"' << line << '"';
      token_list_free(list);
      mem_free(slow);
    }
    EXPECT_GT(plain, 20000) << longest;
  }
}

// Which names the join leaves to the token path, against the token path
// itself: each random line is preprocessed as it stands and again inside
// "%rep 1", whose body lines never take the join.  The words are macro
// names, names one character off them, other cases, and names behind
// numerals, which either continue the numeral or start a name of their own.
TEST(Join, PlainLinesAndTheTokenPathAgreeOnMacroNames) {
  const char* const words[] = {
      "foo",  "fo",    "fooo", "foO",   "Foo",   "bar",   "BAR",   "bA",     "fn",    "fn(1)",
      "mm",   "MM",    "Mi",   "mi",    "late",  "lat",   "gone",  "gonE",   ".dot",  "1.dot",
      "x.dot", "1?q",  "?q",   "1@at",  "0_u",   "x_u",   "#_u",   "_u",     "0xbar", "$foo",
      "end",  "P386",  "d_0",  "db",    "lbl:",  ":",     ",",     "+",      "0x1f",  "12",
      "'foo ; x'", "\"bar\"", " ",  "\t", "   ",  "\t \t", "; foo", "fooo;", "\r"};
  const char* const defines =
      "%define foo 1\n%idefine bar 2\n%define fn(x) [x]\n%define .dot 5\n%define ?q 6\n"
      "%define @at 7\n%define _u 8\n%define gone 9\n"
      "%macro mm 0\ncalled mm\n%endmacro\n%imacro Mi 0-1\ncalled Mi %1\n%endmacro\n";
  unsigned seed = 777;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  std::string source = defines;
  std::vector<std::string> lines;
  for (int n = 0; n < 3000; ++n) {
    // Definitions change along the file.
    if (n == 1000) source += "%undef gone\n%define late 3\n%imacro lat 0\ncalled lat\n%endmacro\n";
    std::string line;
    for (unsigned count = 1 + next() % 10; count > 0; --count) {
      line += words[next() % (sizeof words / sizeof *words)];
      if (next() % 3) line += ' ';
    }
    lines.push_back(line);
    source += line + "\n@@\n%rep 1\n" + line + "\n%endrep\n@@@\n";
  }
  pp_result r = preprocess(source);
  size_t at = 0;
  for (const std::string& line : lines) {
    std::string plain, tokens;
    while (at < r.lines.size() && r.lines[at] != "@@") plain += r.lines[at++] + '\n';
    ++at;
    while (at < r.lines.size() && r.lines[at] != "@@@") tokens += r.lines[at++] + '\n';
    ++at;
    ASSERT_LE(at, r.lines.size());
    EXPECT_EQ(plain, tokens) << '"' << line << '"';
  }
  EXPECT_EQ(at, r.lines.size());
}

TEST(Join, PlainLinesLeaveMacrosToTheTokenPath) {
  pp_result r = preprocess(lines_of({"%define x 1", "%macro m 0", "called", "%endmacro", "a x",
                                     "m", " lbl m", "lbl: m", "lbl : m", "a 'x' m", "M x",
                                     "db 'open"}));
  EXPECT_EQ(r.text(), lines_of({"a 1", "called", " lbl :", "called", "lbl: ", "called", "lbl : ",
                                "called", "a 'x' m", "M 1", "db 'open"}));
  EXPECT_EQ(r.messages, (std::vector<std::string>{"main.asm:12: warning: unterminated string"}));
}

// The evaluator's view of a token list.
static std::vector<std::pair<int, long>> scan_all(const char* text, std::vector<std::string>* names = nullptr) {
  pp_token* list = tokenise_line(text);
  pp_token* cursor = list;
  std::vector<std::pair<int, long>> out;
  token tok;
  for (;;) {
    int kind = pp_scan_token(&cursor, &tok);
    if (kind == TK_END) break;
    out.emplace_back(kind, tok.value);
    if (names && tok.text) names->push_back(tok.text);
  }
  token_list_free(list);
  return out;
}

TEST(ScanToken, KindsForTheEvaluator) {
  std::vector<std::string> names;
  auto got = scan_all("$ $$ $foo SEG x 0x10 12a 'ab' '' << >> // %% == <> != <= >= && ^^ || + ~", &names);
  std::vector<std::pair<int, long>> want = {
      {TK_HERE, 0},  {TK_HERE, 0},    {TK_HERE, 0},    {TK_NAME, 0},     {TK_SEG, 0},     {TK_NAME, 0},
      {TK_NUMBER, 16}, {TK_BAD_NUMBER, 0}, {TK_NUMBER, 0x6261}, {TK_BAD_NUMBER, 0},
      {TK_SHL, 0},   {TK_SHR, 0},     {TK_SDIV, 0},     {TK_SMOD, 0},    {'=', 0},
      {TK_NE, 0},    {TK_NE, 0},      {TK_LE, 0},       {TK_GE, 0},      {TK_LOG_AND, 0},
      {TK_LOG_XOR, 0}, {TK_LOG_OR, 0}, {'+', 0},        {'~', 0}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(names, (std::vector<std::string>{"foo", "x"}));
}

TEST(ScanToken, PastedDollarsAreTheSectionStart) {
  pp_token* list = token_new(nullptr, PT_NUMERAL, "$$", 0);
  pp_token* cursor = list;
  token tok;
  EXPECT_EQ(pp_scan_token(&cursor, &tok), TK_SECTION_START);
  token_list_free(list);
}

TEST(ScanToken, CharacterConstantsKeepTheLow32Bits) {
  pp_result r = preprocess(lines_of({"%assign x 'abcde'", "%assign y 'a", "x"}));
  EXPECT_EQ(r.text(), lines_of({"1684234849"}));  // 0x64636261
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[0], "main.asm:1: warning: character constant too long");
  EXPECT_EQ(r.messages[1], "main.asm:2: warning: unterminated string");
  EXPECT_NE(r.messages[2].find("main.asm:2: error:"), std::string::npos);
}

TEST(SourceLines, ContinuationsAndNumbering) {
  pp_result r = preprocess("one \\\n two\r\nthree\\\r\n four\n__LINE__\n\x1a tail\nlast __LINE__");
  EXPECT_EQ(r.text(), lines_of({"one two", "three four", "5", "", "last 7"}));
}

// Lines joined where they lie in the text: carriage returns and blanks
// before the newline go, a NUL ends the line's text, and an unterminated
// string still takes the reporting path at its own line number.
TEST(SourceLines, PlainLinesInPlace) {
  const char text[] = "mov  ax,\t1 ; c\r\na \r\r\nx\0y z\ndb 'open\r\n__LINE__\r\n";
  pp_result r = preprocess(std::string(text, sizeof text - 1));
  EXPECT_EQ(r.text(), lines_of({"mov ax, 1", "a", "x", "db 'open", "5"}));
  EXPECT_EQ(r.messages, (std::vector<std::string>{"main.asm:4: warning: unterminated string"}));
}

// Every line with a 0x1A byte is cut there, also marks far into the file,
// past the blocks read at the start, and lines after the first mark.
TEST(SourceLines, EveryEndOfFileMarkCutsItsLine) {
  std::string filler;
  for (int i = 0; i < 100000; ++i) filler += "f\n";
  pp_result r = preprocess("a\x1a cut\nb\n" + filler + "c \\\n d\x1a cut\ne\x1a\x1a cut\nlast\n");
  ASSERT_EQ(r.lines.size(), 100005u);
  EXPECT_EQ(r.lines[0], "a");
  EXPECT_EQ(r.lines[1], "b");
  EXPECT_EQ(r.lines[100002], "c d");
  EXPECT_EQ(r.lines[100003], "e");
  EXPECT_EQ(r.lines[100004], "last");
}

// A file of some megabytes: its pages are given back behind the reader
// and the mark is searched for a stretch at a time, yet a second pass reads
// every line again and the mark far down still cuts its line.
TEST(SourceLines, LargeFileReadTwice) {
  std::string source, filler(48, 'f');
  const int count = 60000;
  for (int i = 0; i < count; ++i) source += "l" + std::to_string(i) + filler + "\n";
  source += "z\x1a cut\nlast\n";
  pp_options options;
  options.passes = 2;
  pp_result r = preprocess(source, options);
  ASSERT_EQ(r.lines.size(), count + 2u);
  for (int i : {0, 1, count / 2, count - 1}) EXPECT_EQ(r.lines[i], "l" + std::to_string(i) + filler);
  EXPECT_EQ(r.lines[count], "z");
  EXPECT_EQ(r.lines[count + 1], "last");
}

// Another program cutting a mapped source short while it is read: the run
// ends with a message, not with the signal.
TEST(SourceLinesDeathTest, FileCutShortWhileReadEndsTheRun) {
  const std::string path = test_temp_path("cut_short.asm");
  std::ofstream(path) << std::string(1 << 20, ';') << "\n";
  EXPECT_EXIT(
      {
        int error = 0;
        source_text* text = source_text_open(path.c_str(), &error);
        if (!text || truncate(path.c_str(), 0) != 0) _exit(2);
        volatile char last = text->data[text->size - 1];
        (void)last;
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "an input file was truncated while being read");
  remove(path.c_str());
}

TEST(SourceLines, CLineMarkersBecomeLineDirectives) {
  pp_result r = preprocess(lines_of({"# 7 \"x.c\"", "__FILE__ __LINE__", "# 20 y.c 3", "__FILE__ __LINE__"}));
  EXPECT_EQ(r.text(), lines_of({"\"x.c\" 8", "\"y.c 3\" 21"}));
}

TEST(SourceLines, MegabyteLine) {
  std::string big(1 << 20, 'a');
  pp_result r = preprocess("x " + big + "\nend\n");
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].size(), big.size() + 2);
  EXPECT_EQ(r.lines[1], "end");
}

TEST(Includes, SearchOrderAndFileNames) {
  pp_options o;
  o.files = {{"dirA/inc.asm", "A __FILE__\n"}, {"dirB/inc.asm", "B __FILE__ __LINE__\n"},
             {"dirA/only.asm", "onlyA\n"}, {"local.asm", "here\n"}};
  o.include_dirs = {"dirA", "dirB/"};
  pp_result r = preprocess(lines_of({"%include \"inc.asm\"", "%include 'only.asm'",
                                     "%include 'local.asm'", "back __LINE__ __FILE__"}),
                           o);
  EXPECT_EQ(r.text(), lines_of({"B \"inc.asm\" 1", "onlyA", "here", "back 4 \"main.asm\""}));
  EXPECT_TRUE(r.messages.empty());
}

TEST(Includes, MissingFileIsFatal) {
  pp_result r = preprocess("%include \"nowhere.inc\"\n");
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.first_fatal, "main.asm:1: fatal: unable to open include file `nowhere.inc'");
}

// A harness can serve every file itself; the include path still applies.
TEST(Includes, FilesComeFromTheOpenerWhenOneIsSet) {
  static const std::map<std::string, std::string> served = {
      {"main.asm", "%include 'a.inc'\nafter\n%include 'gone.inc'\n"},
      {"lib/a.inc", "from memory\n"}};
  pp_set_file_opener([](const char* name) -> FILE* {
    auto it = served.find(name);
    if (it == served.end()) return nullptr;
    return fmemopen(const_cast<char*>(it->second.data()), it->second.size(), "r");
  });
  pp_options o;
  o.include_dirs = {"lib"};
  pp_result r = preprocess("on disk, never read\n", o);
  pp_set_file_opener(nullptr);
  EXPECT_EQ(r.text(), lines_of({"from memory", "after"}));
  EXPECT_EQ(r.first_fatal, "main.asm:3: fatal: unable to open include file `gone.inc'");
}

TEST(Includes, NameMacrosExpandAndTrailingGarbageWarns) {
  pp_options o;
  o.files = {{"sub/x.inc", "in x\n"}};
  pp_result r = preprocess(lines_of({"%define DIR sub", "%include 'DIR/x.inc' junk", "%include"}), o);
  EXPECT_EQ(r.text(), lines_of({"in x"}));
  EXPECT_EQ(r.messages, (std::vector<std::string>{
                            "main.asm:2: warning: trailing garbage after `%include' ignored",
                            "main.asm:3: error: `%include' expects a file name"}));
}

TEST(Includes, SelfInclusionEndsWithAFatalError) {
  pp_result r = preprocess(lines_of({"x", "%include 'main.asm'"}));
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.lines.size(), 201u);
  EXPECT_EQ(r.first_fatal,
            "main.asm:2: fatal: `main.asm': include files nested more than 200 levels deep");
}

TEST(Includes, DependencyListBreaksLongLines) {
  pp_options o;
  o.pass = 0;
  std::string src;
  for (int i = 0; i < 6; ++i) {
    std::string name = "include_file_number_" + std::to_string(i) + ".inc";
    o.files.push_back({name, ""});
    src += "%include '" + name + "'\n";
  }
  pp_result r = preprocess(src, o);
  EXPECT_EQ(std::string(pp_dependencies()),
            " include_file_number_0.inc include_file_number_1.inc \\\n"
            "   include_file_number_2.inc include_file_number_3.inc include_file_number_4.inc \\\n"
            "   include_file_number_5.inc");
}
