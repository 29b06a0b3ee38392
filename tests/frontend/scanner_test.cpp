/*
 * Feeds short lines of assembler text to the line scanner and compares the tokens, values and
 * final positions with fixed expectations. A test points line_scan_pos at a writable buffer and
 * calls line_scan until TK_END, mostly through scan_all, which copies the tokens out. The last
 * tests drive the shortcuts for plain data items, counts and address ends, which must either take
 * the whole form or leave the position alone. Scan position, word storage, value width, mode and
 * report hook are global, so tests that change the width, mode or hook set them back at their end.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <strings.h>
#include <cstring>
#include <string>
#include <vector>

#include "core/corelib.h"
#include "frontend/mnemonics.h"
#include "core/operand_types.h"
#include "frontend/eval.h"
#include "frontend/keywords.h"
#include "frontend/scanner.h"
#include "frontend/token.h"
#include "tests/frontend/report_capture.h"

// One scanned token, copied out of the scanner's storage.
struct scanned {
  // The four fields mirror what line_scan writes to a token. A null text is stored as an empty
  // string, so the two cannot be told apart here.
  int type;
  int64_t value;
  int aux;
  std::string text;
};

// The reset drops word copies of earlier scans, so tokens kept from before must not be read
// afterwards. The result ends with the TK_END entry and is therefore not empty, even for a blank
// line. The line is taken by reference because the scanner walks the caller's own buffer.
static std::vector<scanned> scan_all(std::string& line) {
  line_scan_reset();
  line_scan_pos = line.data();
  std::vector<scanned> out;
  token tok;
  for (;;) {
    int kind = line_scan(nullptr, &tok);
    EXPECT_EQ(kind, tok.type);
    out.push_back({kind, tok.value, tok.aux, tok.text ? tok.text : ""});
    if (kind == TK_END) return out;
  }
}

// The text is scanned to its end, but only the first token is returned. That lets a case such as
// "eax]" check where the first word stops.
static scanned scan_one(const char* text) {
  std::string line = text;
  return scan_all(line).front();
}

// Expected first token of a text. Tests that leave aux unchecked fill it with 0.
struct word_case {
  const char* text;
  int type;
  int32_t value;
  int aux;
};

// The value is the word's number within its kind. Conditional mnemonics share one number per
// family (560 cmov, 561 j, 562 set) and aux holds the index of the condition: "jnz" gives 561 with
// 23, "JZ" gives 561 with 29.
TEST(Scanner, WordsAreClassifiedInAnyLetterCase) {
  const word_case cases[] = {
      {"eax", TK_REGISTER, 33, 0},      {"EAX", TK_REGISTER, 33, 0},
      {"Eax", TK_REGISTER, 33, 0},      {"ah", TK_REGISTER, 1, 0},
      {"es", TK_REGISTER, 39, 0},       {"st0", TK_REGISTER, 57, 0},
      {"XMM7", TK_REGISTER, 80, 0},     {"cr0", TK_REGISTER, 10, 0},
      {"dr0", TK_REGISTER, 23, 0},      {"mm0", TK_REGISTER, 44, 0},
      {"segr6", TK_REGISTER, 52, 0},    {"tr0", TK_REGISTER, 65, 0},
      {"aaa", TK_MNEMONIC, 0, 0},       {"CALL", TK_MNEMONIC, 26, 0},
      {"db", TK_MNEMONIC, 106, 0},      {"Equ", TK_MNEMONIC, 119, 0},
      {"incbin", TK_MNEMONIC, 233, 0},  {"jmp", TK_MNEMONIC, 250, 0},
      {"jcxz", TK_MNEMONIC, 248, 0},    {"resb", TK_MNEMONIC, 472, 0},
      {"xstore", TK_MNEMONIC, 559, 0},  {"prefetchnta", TK_MNEMONIC, 418, 0},
      {"jnz", TK_MNEMONIC, 561, 23},    {"JZ", TK_MNEMONIC, 561, 29},
      {"ja", TK_MNEMONIC, 561, 0},      {"setnae", TK_MNEMONIC, 562, 11},
      {"cmovpo", TK_MNEMONIC, 560, 27}, {"CMOVA", TK_MNEMONIC, 560, 0},
      {"sets", TK_MNEMONIC, 562, 28},   {"jnle", TK_MNEMONIC, 561, 19},
      {"a16", TK_PREFIX, 81, 0},        {"lock", TK_PREFIX, 83, 0},
      {"REP", TK_PREFIX, 86, 0},        {"repz", TK_PREFIX, 90, 0},
      {"times", TK_PREFIX, 91, 0},      {"byte", TK_SPECIAL, 0, 0},
      {"LONG", TK_SPECIAL, 3, 0},       {"nosplit", TK_SPECIAL, 5, 0},
      {"to", TK_SPECIAL, 9, 0},         {"word", TK_SPECIAL, 11, 0},
      {"seg", TK_SEG, 0, 0},            {"WRT", TK_WRT, 0, 0},
      // Family names need a suffix; a wrong suffix leaves a name.
      {"j", TK_NAME, 0, 0},             {"cmov", TK_NAME, 0, 0},
      {"set", TK_NAME, 0, 0},           {"jx", TK_NAME, 0, 0},
      {"setzz", TK_NAME, 0, 0},
      // Twelve characters: no lookup at all.
      {"prefetchntax", TK_NAME, 0, 0},  {"cmovnbeXXXXX", TK_NAME, 0, 0},
      {"foo", TK_NAME, 0, 0},           {"..start", TK_NAME, 0, 0},
      {".5", TK_NAME, 0, 0},            {"@@x?#~$y", TK_NAME, 0, 0},
  };
  for (const word_case& c : cases) {
    scanned t = scan_one(c.text);
    EXPECT_EQ(t.type, c.type) << c.text;
    EXPECT_EQ(t.value, c.value) << c.text;
    EXPECT_EQ(t.aux, c.aux) << c.text;
    EXPECT_EQ(t.text, c.text) << "word text is the word as written";
  }
}

// Registers that share a class word stand in one string, which is scanned as a line. The number in
// each token then has to lead back to both the class and the lower-case name.
TEST(Scanner, RegisterClassWords) {
  struct row {
    const char* names;
    operand_type word;
  };
  const row rows[] = {
      {"al", 0x00211001},  {"ax", 0x00211002},  {"eax", 0x00211004},
      {"cl", 0x00221001},  {"cx", 0x00221002},  {"ecx", 0x00221004},
      {"dl", 0x00241001},  {"dx", 0x00241002},  {"edx", 0x00241004},
      {"ah bh bl ch dh", 0x00201001},
      {"bp bx di si sp", 0x00201002},
      {"ebp ebx edi esi esp", 0x00201004},
      {"mm0 mm1 mm2 mm3 mm4 mm5 mm6 mm7", 0x00201008},
      {"xmm0 xmm1 xmm2 xmm3 xmm4 xmm5 xmm6 xmm7", 0x00201010},
      {"cs", 0x01081002},  {"ds es ss", 0x02081002}, {"fs gs", 0x04081002},
      {"segr6 segr7", 0x08081002},
      {"cr0 cr1 cr2 cr3 cr4 cr5 cr6 cr7", 0x08101004},
      {"dr0 dr1 dr2 dr3 dr4 dr5 dr6 dr7", 0x10101004},
      {"tr0 tr1 tr2 tr3 tr4 tr5 tr6 tr7", 0x20101004},
      {"st0", 0x01000800},
      {"st1 st2 st3 st4 st5 st6 st7", 0x01000000},
  };
  int seen = 0;
  for (const row& r : rows) {
    std::string line = r.names;
    for (const scanned& t : scan_all(line)) {
      if (t.type == TK_END) break;
      ASSERT_EQ(t.type, TK_REGISTER) << t.text;
      EXPECT_EQ(register_class(t.value), r.word) << t.text;
      EXPECT_STREQ(register_name(t.value), t.text.c_str());
      ++seen;
    }
  }
  // The rows hold 80 different names, so this total shows that no register was left out of the
  // table.
  EXPECT_EQ(seen, REGISTER_COUNT);
  // Register numbers run from 1 to 80. The neighbours 0 and 81 are outside and must give an empty
  // class, and 81 no name, instead of reading past a table.
  EXPECT_EQ(register_class(0), 0u);
  EXPECT_EQ(register_class(81), 0u);
  EXPECT_EQ(register_name(81), nullptr);
  EXPECT_TRUE(register_is_segment(R_CS));
  EXPECT_TRUE(register_is_segment(R_SEGR7));
  EXPECT_FALSE(register_is_segment(R_DX));
  EXPECT_FALSE(register_is_segment(R_CR0));
}

// A dollar before a digit starts a hexadecimal number, so "$10" is 16 and "$1f" is 1*16+15 = 31,
// while the g in "$1g" spoils the number. Before a letter it forces a plain name even for a
// keyword, and the dollar is dropped from the text.
TEST(Scanner, DollarForms) {
  const word_case cases[] = {
      {"$", TK_HERE, 0, 0},         {"$$", TK_SECTION_START, 0, 0},
      {"$10", TK_NUMBER, 16, 0},    {"$1f", TK_NUMBER, 31, 0},
      {"$foo", TK_NAME, 0, 0},      {"$eax", TK_NAME, 0, 0},
      {"$times", TK_NAME, 0, 0},    {"$1g", TK_BAD_NUMBER, 0, 0},
  };
  for (const word_case& c : cases) {
    scanned t = scan_one(c.text);
    EXPECT_EQ(t.type, c.type) << c.text;
    EXPECT_EQ(t.value, c.value) << c.text;
  }
  EXPECT_EQ(scan_one("$eax").text, "eax");
}

TEST(Scanner, NumbersAndFloats) {
  // A suffix sets the base: 777q is 7*64+7*8+7 = 511 and 1010b is 10. With 32-bit values
  // 0ffffffffh has all bits set and reads as -1. Without a period "1e5" is not a float, so its e
  // makes it a bad number.
  const word_case cases[] = {
      {"0x1F", TK_NUMBER, 31, 0},        {"1Fh", TK_NUMBER, 31, 0},
      {"31", TK_NUMBER, 31, 0},          {"777q", TK_NUMBER, 511, 0},
      {"1010b", TK_NUMBER, 10, 0},       {"0ffffffffh", TK_NUMBER, -1, 0},
      {"1e5", TK_BAD_NUMBER, 0, 0},      {"12a", TK_BAD_NUMBER, 0, 0},
      {"0x", TK_BAD_NUMBER, 0, 0},
  };
  for (const word_case& c : cases) {
    scanned t = scan_one(c.text);
    EXPECT_EQ(t.type, c.type) << c.text;
    EXPECT_EQ(t.value, c.value) << c.text;
    EXPECT_EQ(t.text, "") << "plain numbers carry no text";
  }

  struct float_case {
    const char* line;
    const char* float_text;
    int next;  // the token after the float
  };
  // A sign joins the float only directly after the exponent letter, so "1.5+3" splits at the plus.
  // The second period ends "1.2.3", and the remaining ".3" scans as a name. "0x1.8" is passed on
  // whole as a float; rejecting the x is left to float_const.
  const float_case floats[] = {
      {"1.5e-3", "1.5e-3", TK_END},  {"1.5E+3,", "1.5E+3", ','},
      {"1.5+3", "1.5", '+'},         {"2.e5", "2.e5", TK_END},
      {"1.0 ", "1.0", TK_END},       {"3.25e-7)", "3.25e-7", ')'},
      {"1.2.3", "1.2", TK_NAME},     {"0x1.8", "0x1.8", TK_END},
  };
  for (const float_case& f : floats) {
    std::string line = f.line;
    std::vector<scanned> tokens = scan_all(line);
    ASSERT_GE(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].type, TK_FLOAT) << f.line;
    EXPECT_EQ(tokens[0].text, f.float_text) << f.line;
    EXPECT_EQ(tokens[1].type, f.next) << f.line;
  }
}

// Decimal and 0x numbers at the edges of the 32- and 64-bit value widths:
// the last texts that fit, the first that overflow (one warning, the value
// cut to the width), and leading zeros and digit-group marks that make a
// text longer than its value.
TEST(Scanner, NumbersAtTheValueWidth) {
  struct width_case {
    const char* text;
    int bits;
    int64_t value;
    bool warns;
  };
  // A value fits if its unsigned form fits the width, so 2147483648 turns into INT32_MIN without a
  // warning. Beyond that the high bits are lost: 9999999999 - 2*4294967296 = 1410065407.
  const width_case cases[] = {
      {"2147483647", 32, 2147483647, false},
      {"2147483648", 32, INT32_MIN, false},
      {"4294967295", 32, -1, false},
      {"4294967296", 32, 0, true},
      {"9999999999", 32, 1410065407, true},
      {"00000000004294967295", 32, -1, false},
      {"0xffffffff", 32, -1, false},
      {"0X7fffFFFF", 32, INT32_MAX, false},
      {"0x100000000", 32, 0, true},
      {"0x000000001", 32, 1, false},
      {"0xff_ff", 32, 0xFFFF, false},
      {"4294967296", 64, 4294967296, false},
      {"0xffffffff", 64, 0xFFFFFFFF, false},
      {"9223372036854775807", 64, INT64_MAX, false},
      {"18446744073709551615", 64, -1, false},
      {"18446744073709551616", 64, 0, true},
      {"0xffffffffffffffff", 64, -1, false},
      {"0x10000000000000000", 64, 0, true},
  };
  // The warning comes through the core library's report hook, so the capture function has to be
  // installed there before scanning.
  corelib_set_report(capture_report);
  for (const width_case& c : cases) {
    eval_set_value_bits(c.bits);
    captured_reports.clear();
    // The comma shows that the number stopped at its last character. Number, comma and end make
    // the three tokens expected below.
    std::string line = std::string(c.text) + ",";
    std::vector<scanned> t = scan_all(line);
    ASSERT_EQ(t.size(), 3u) << c.text;
    EXPECT_EQ(t[0].type, TK_NUMBER) << c.text;
    EXPECT_EQ(t[0].value, c.value) << c.text << " in " << c.bits << " bits";
    EXPECT_EQ(t[1].type, ',') << c.text;
    EXPECT_EQ(captured_reports.size(), c.warns ? 1u : 0u) << c.text;
  }
  eval_set_value_bits(32);
  corelib_set_report(nullptr);
}

// The first character lands in the lowest byte, so 'ab' is 0x62*256 + 0x61 = 0x6261. A 32-bit
// value has room for four characters: "abcde" keeps abcd in the value, while aux still gives the
// full length 5. A quote of the other kind is an ordinary character.
TEST(Scanner, CharacterConstants) {
  std::string line = "'ab' \"abcde\" '' '\"' \"it's\"";
  std::vector<scanned> t = scan_all(line);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].type, TK_NUMBER);
  EXPECT_EQ(t[0].value, 0x6261);
  EXPECT_EQ(t[0].aux, 2);
  EXPECT_EQ(t[1].value, 0x64636261);
  EXPECT_EQ(t[1].aux, 5);
  EXPECT_EQ(t[2].value, 0);
  EXPECT_EQ(t[2].aux, 0);
  EXPECT_EQ(t[3].value, '"');
  EXPECT_EQ(t[4].aux, 4);
  EXPECT_EQ(t[4].value, 0x73277469);

  // The text of a quoted string points into the line, at the first
  // character after the opening quote.
  std::string text = "db 'xyz', 1";
  line_scan_pos = text.data();
  token tok;
  line_scan(nullptr, &tok);
  line_scan(nullptr, &tok);
  // In this line the opening quote is at offset 3 and the closing one at 7. The text therefore
  // starts at 4 and scanning resumes at 8, on the comma.
  EXPECT_EQ(tok.text, text.data() + 4);
  EXPECT_EQ(line_scan_pos, text.data() + 8);

  std::string open = "'abc";
  line_scan_pos = open.data();
  // A string without its closing quote uses up the rest of the line as one bad token. The next
  // call then finds the end instead of scanning the string's characters as words.
  EXPECT_EQ(line_scan(nullptr, &tok), TK_BAD_NUMBER);
  EXPECT_EQ(line_scan_pos, open.data() + open.size());
  EXPECT_EQ(line_scan(nullptr, &tok), TK_END);
}

// "<>" and "!=" give the same token, and "==" gives the same as "=". Operators of one character
// use the character code itself as their type, which is why the list mixes character literals with
// TK_ names.
TEST(Scanner, Operators) {
  std::string line = "a<>b a!=b a==b >> << // %% <= >= && ^^ || < > = ! ~ , : [ ] ( ) + - * / % & | ^ #";
  std::vector<int> expected = {
      TK_NAME, TK_NE, TK_NAME, TK_NAME, TK_NE, TK_NAME, TK_NAME, '=', TK_NAME,
      TK_SHR, TK_SHL, TK_SDIV, TK_SMOD, TK_LE, TK_GE, TK_LOG_AND, TK_LOG_XOR,
      TK_LOG_OR, '<', '>', '=', '!', '~', ',', ':', '[', ']', '(', ')', '+',
      '-', '*', '/', '%', '&', '|', '^', '#', TK_END};
  std::vector<int> kinds;
  for (const scanned& t : scan_all(line)) kinds.push_back(t.type);
  EXPECT_EQ(kinds, expected);
  // ">>=" is ">>" then "=", not ">" then ">=".
  std::string tricky = ">>=<<=";
  kinds.clear();
  for (const scanned& t : scan_all(tricky)) kinds.push_back(t.type);
  EXPECT_EQ(kinds, (std::vector<int>{TK_SHR, '=', TK_SHL, '=', TK_END}));
}

TEST(Scanner, CommentsAndEnd) {
  std::string comment = "   ; only a comment";
  line_scan_pos = comment.data();
  token tok;
  // Since the end token does not move past the semicolon, a caller may ask again and still gets
  // TK_END.
  EXPECT_EQ(line_scan(nullptr, &tok), TK_END);
  EXPECT_EQ(*line_scan_pos, ';') << "the position stays on the comment";
  EXPECT_EQ(line_scan(nullptr, &tok), TK_END);

  std::string tail = "mov ax, 1 ; set ax";
  std::vector<scanned> t = scan_all(tail);
  EXPECT_EQ(t.size(), 5u);
  EXPECT_EQ(t.back().type, TK_END);

  std::string blank = " \t\r\v\f";
  // The lone token is TK_END: tab, carriage return, line feed, vertical tab and form feed are
  // skipped like spaces.
  EXPECT_EQ(scan_all(blank).size(), 1u);
}

// A word's key and copy are built from its own bytes only, at every length
// around the packing boundaries: the character after it never leaks in, and
// a keyword with more letters after it is a name.
TEST(Scanner, WordsOfEveryShortLengthKeepExactText) {
  const char letters[] = "AbcdefghIjklmnopq";
  // The lengths run past the longest looked-up words: "prefetchnta" with 11 characters is still a
  // keyword, and from 12 on there is no lookup. None of the prefixes of this string is a keyword,
  // so a name is expected at each length.
  for (size_t length = 1; length <= 17; ++length) {
    const std::string word(letters, length);
    for (const char* after : {"]", "+x", "eax"}) {
      std::string line = word + after;
      // Directly attached, "eax" would become part of the word, so this case needs a space between
      // them.
      if (std::string(after) == "eax") line = word + " " + after;
      std::vector<scanned> t = scan_all(line);
      ASSERT_GE(t.size(), 3u) << line;
      EXPECT_EQ(t[0].type, TK_NAME) << line;
      EXPECT_EQ(t[0].text, word) << line;
    }
  }
  const word_case glued[] = {
      {"eax]", TK_REGISTER, 33, 0},       {"eaxe", TK_NAME, 0, 0},
      {"cmovnbe,", TK_MNEMONIC, 560, 13}, {"prefetchnta+", TK_MNEMONIC, 418, 0},
      {"prefetchntaa", TK_NAME, 0, 0},    {"Jnle:", TK_MNEMONIC, 561, 19},
  };
  for (const word_case& c : glued) {
    scanned t = scan_one(c.text);
    EXPECT_EQ(t.type, c.type) << c.text;
    EXPECT_EQ(t.value, c.value) << c.text;
    EXPECT_EQ(t.aux, c.aux) << c.text;
  }
}

TEST(Scanner, WordTextsAreCopiesThatLiveUntilReset) {
  std::string line = "foo bar";
  line_scan_reset();
  line_scan_pos = line.data();
  token a, b;
  line_scan(nullptr, &a);
  line_scan(nullptr, &b);
  // Overwriting in place keeps the buffer where it is. A token text that pointed into the line
  // would now read as x characters, so the two checks below show that the words were copied.
  line.assign(line.size(), 'x');
  EXPECT_STREQ(a.text, "foo");
  EXPECT_STREQ(b.text, "bar");
  line_scan_reset();

  // Copies of short and long words, spread over many chunks and across
  // their boundaries, all survive until the reset.
  std::string many;
  std::vector<std::string> words;
  for (int i = 0; i < 1000; ++i) {
    // One word in seven is long, 24 to 26 characters, which varies the space the copies need.
    words.push_back((i % 7 == 3 ? "long_word_of_seventeen_" : "w") + std::to_string(i));
    many += words.back() + " ";
  }
  line_scan_pos = many.data();
  std::vector<token> toks(words.size());
  for (token& w : toks) ASSERT_EQ(line_scan(nullptr, &w), TK_NAME);
  // The line is overwritten only after the whole scan, and the comparison follows it, so a copy
  // damaged by a later one would show up.
  many.assign(many.size(), 'x');
  for (size_t i = 0; i < words.size(); ++i) EXPECT_STREQ(toks[i].text, words[i].c_str());
  line_scan_reset();

  // Saving and restoring the position replays the same token.
  std::string again = "one, two";
  line_scan_pos = again.data();
  token t;
  line_scan(nullptr, &t);
  // The saved position is just after "one". Setting it back is enough to get the comma a second
  // time, so a caller can look ahead by one token and return.
  char* saved = line_scan_pos;
  EXPECT_EQ(line_scan(nullptr, &t), ',');
  line_scan_pos = saved;
  EXPECT_EQ(line_scan(nullptr, &t), ',');
  line_scan_reset();
}

TEST(Scanner, HostileInput) {
  // A very long name is a name, whole.
  std::string name(100000, 'n');
  std::vector<scanned> t = scan_all(name);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].type, TK_NAME);
  EXPECT_EQ(t[0].text.size(), 100000u);

  // A very long number overflows (the number reader warns) but stays one
  // token.
  captured_reports.clear();
  corelib_set_report(capture_report);
  std::string digits(5000, '9');
  t = scan_all(digits);
  corelib_set_report(nullptr);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].type, TK_NUMBER);
  // The overflow is reported once for the number, not once per digit beyond the width.
  ASSERT_EQ(captured_reports.size(), 1u);
  EXPECT_EQ(captured_reports[0].flags, 0x440);

  // Bytes 0x80-0xFF are single-character tokens, never part of a word.
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  high += "ab\xE9";
  t = scan_all(high);
  // 128 high bytes, the word, the final 0xE9 and the end token make 131. The types must come out
  // as 0x80 to 0xFF, so the scanner has to read these bytes as unsigned; as signed characters they
  // would be negative.
  ASSERT_EQ(t.size(), 0x80u + 3);
  for (int c = 0x80; c <= 0xFF; ++c) EXPECT_EQ(t[c - 0x80].type, c);
  EXPECT_EQ(t[0x80].type, TK_NAME);
  EXPECT_EQ(t[0x80].text, "ab");
  EXPECT_EQ(t[0x81].type, 0xE9);

  // A NUL byte ends the text.
  std::string nul("ax\0bx", 5);
  t = scan_all(nul);
  EXPECT_EQ(t.size(), 2u);

  // Ten thousand operands' worth of commas.
  std::string commas;
  for (int i = 0; i < 10000; ++i) commas += "x,";
  t = scan_all(commas);
  EXPECT_EQ(t.size(), 20001u);
  line_scan_reset();
}

TEST(Scanner, FreeReleasesEverything) {
  std::string line = "alpha beta gamma";
  scan_all(line);
  line_scan_free();
  // The scanner is usable again after being freed.
  EXPECT_EQ(scan_one("delta").text, "delta");
  line_scan_free();
}

// Every mnemonic and register, in upper case and with one changed letter
// case, scans to its own number: the lookup must be exact for the whole
// keyword set, not just for sampled words.
TEST(Scanner, EveryKeywordScansToItsOwnNumber) {
  // Upper-cases the whole word or just its first letter. The cast to unsigned char is needed
  // because toupper is undefined for negative character values.
  auto shouted = [](std::string s, bool first_only) {
    for (size_t i = 0; i < s.size(); ++i)
      if (!first_only || i == 0) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
  };
  // The plain count stops before the conditional families, whose bare names are not mnemonics
  // without a suffix.
  for (int n = 0; n < MNEMONIC_PLAIN_COUNT; ++n) {
    for (bool first_only : {false, true}) {
      scanned t = scan_one(shouted(mnemonic_names[n], first_only).c_str());
      EXPECT_EQ(t.type, TK_MNEMONIC) << mnemonic_names[n];
      EXPECT_EQ(t.value, n) << mnemonic_names[n];
    }
  }
  for (int r = 1; r <= REGISTER_COUNT; ++r) {
    for (bool first_only : {false, true}) {
      scanned t = scan_one(shouted(register_name(r), first_only).c_str());
      EXPECT_EQ(t.type, TK_REGISTER) << register_name(r);
      EXPECT_EQ(t.value, r) << register_name(r);
    }
  }
}

// The rest of the keyword set (conditional families, prefixes, size words,
// SEG, WRT and the words of 64-bit mode) scans to its own token, and near
// misses of every keyword (a letter more, the last letter changed, the first
// dropped) are names unless they spell another keyword.
TEST(Scanner, EveryKeywordAndItsNearMisses) {
  // One expected keyword with its token. long_only marks words that must scan as plain names while
  // 64-bit mode is off.
  struct keyword {
    std::string text;
    int type, value, aux;
    bool long_only;
  };
  // The order of filling matters: where two tables hold the same word, the check below accepts the
  // token of the earlier entry. A new table has to be added at the place that matches the
  // scanner's own precedence.
  std::vector<keyword> all;
  for (int n = 0; n < MNEMONIC_PLAIN_COUNT; ++n)
    all.push_back({mnemonic_names[n], TK_MNEMONIC, n, 0, false});
  for (int r = 1; r <= REGISTER_COUNT; ++r)
    all.push_back({register_name(r), TK_REGISTER, r, 0, false});
  const std::pair<const char*, int> families[] = {{"cmov", I_CMOV}, {"j", I_J}, {"set", I_SET}};
  for (const auto& [family, number] : families)
    for (int c = 0; c < CONDITION_SUFFIX_COUNT; ++c)
      all.push_back({std::string(family) + condition_names[c], TK_MNEMONIC, number, c, false});
  for (int i = 0; i < PREFIX_COUNT; ++i)
    all.push_back({prefix_names[i], TK_PREFIX, PREFIX_FIRST + i, 0, false});
  for (int i = 0; i < SPECIAL_COUNT; ++i)
    all.push_back({special_names[i], TK_SPECIAL, i, 0, false});
  all.push_back({"seg", TK_SEG, 0, 0, false});
  all.push_back({"wrt", TK_WRT, 0, 0, false});
  for (int i = 0; i < long_register_word_count; ++i)
    all.push_back({long_register_words[i].name, TK_REGISTER, long_register_words[i].reg, 0, true});
  for (int i = 0; i < MNEMONIC_LONG_COUNT; ++i)
    all.push_back({long_mnemonic_names[i], TK_MNEMONIC, MNEMONIC_COUNT + i, 0, true});
  all.push_back({"o64", TK_PREFIX, P_O64, 0, true});
  all.push_back({"abs", TK_SPECIAL, S_ABS, 0, true});
  all.push_back({"rel", TK_SPECIAL, S_REL, 0, true});

  std::vector<std::string> texts;
  for (const keyword& k : all) texts.push_back(k.text);
  // Compares without regard to case and covers the 64-bit words in both modes. A near miss that
  // spells one of those is skipped even while the mode is off.
  auto is_keyword = [&texts](const std::string& w) {
    for (const std::string& t : texts)
      if (strcasecmp(t.c_str(), w.c_str()) == 0) return true;
    return false;
  };
  for (bool long_mode : {false, true}) {
    frontend_mode.long_mode = long_mode;
    for (const keyword& k : all) {
      std::string upper = k.text;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (const std::string& spelling : {k.text, upper}) {
        scanned t = scan_one(spelling.c_str());
        // A word of an earlier table wins over the same word later on.
        if (k.long_only && !long_mode) {
          // With the mode off, a 64-bit word has to come back as an ordinary name.
          EXPECT_EQ(t.type, TK_NAME) << spelling;
        } else if (t.type == k.type && t.value == k.value) {
          EXPECT_EQ(t.aux, k.aux) << spelling;
        } else {
          // The token belongs to something else, which is accepted only if an entry before this
          // one has the same text. The address comparison stops the search at the entry itself,
          // which works because k refers into the same vector.
          bool earlier = false;
          for (const keyword& o : all) {
            if (&o == &k) break;
            earlier |= o.text == k.text;
          }
          EXPECT_TRUE(earlier) << spelling << " scanned as " << t.type << "/" << t.value;
        }
        EXPECT_EQ(t.text, spelling);
      }
      // For "eax" these are "eaxq", "eax9", "eaq" and "ax"; the last is a register and is skipped
      // below.
      const std::string misses[] = {k.text + "q", k.text + "9",
                                    k.text.substr(0, k.text.size() - 1) + "q",
                                    k.text.substr(1)};
      for (const std::string& miss : misses) {
        // A one-letter keyword leaves nothing after its first letter is dropped, and "o64" leaves
        // "64", which is a number and not a name.
        if (miss.empty() || is_keyword(miss) || !std::isalpha(static_cast<unsigned char>(miss[0])))
          continue;
        EXPECT_EQ(scan_one(miss.c_str()).type, TK_NAME) << miss;
      }
    }
  }
  frontend_mode_reset();
  line_scan_reset();
}

// The words of 64-bit mode are keywords only while the mode is on.
TEST(Scanner, LongModeWords) {
  // Consecutive registers have consecutive numbers, so r9w is R_R8W + 1. "r10b" and "r10l" are two
  // spellings of one register, and "cdqe" takes the first number after the ordinary mnemonics.
  const struct {
    const char* text;
    int type;
    int value;
  } cases[] = {
      {"rax", TK_REGISTER, R_RAX},     {"R15", TK_REGISTER, R_R15},
      {"r8d", TK_REGISTER, R_R8D},     {"r9w", TK_REGISTER, R_R8W + 1},
      {"r10b", TK_REGISTER, R_R8B + 2}, {"r10l", TK_REGISTER, R_R8B + 2},
      {"sil", TK_REGISTER, R_SIL},     {"xmm15", TK_REGISTER, R_XMM15},
      {"cr8", TK_REGISTER, R_CR8},     {"rip", TK_REGISTER, R_RIP},
      {"rel", TK_SPECIAL, S_REL},      {"abs", TK_SPECIAL, S_ABS},
      {"cdqe", TK_MNEMONIC, MNEMONIC_COUNT},  {"o64", TK_PREFIX, P_O64},
  };
  for (const auto& c : cases) {
    // The mode is switched between two scans of the same word with no other call, so the scanner
    // must consult it at each lookup.
    frontend_mode.long_mode = false;
    EXPECT_EQ(scan_one(c.text).type, TK_NAME) << c.text;
    frontend_mode.long_mode = true;
    scanned t = scan_one(c.text);
    EXPECT_EQ(t.type, c.type) << c.text;
    EXPECT_EQ(t.value, c.value) << c.text;
  }
  // The old words do not depend on the mode.
  EXPECT_EQ(scan_one("eax").type, TK_REGISTER);
  frontend_mode_reset();
  EXPECT_EQ(scan_one("eax").type, TK_REGISTER);
  // Of the two spellings, the name table gives back the one ending in b.
  EXPECT_STREQ(register_name(R_R8B + 2), "r10b");
  EXPECT_EQ(register_class(R_R8B + 2), OT_R8);
  EXPECT_EQ(register_class(R_RAX), OT_REG_RAX);
  EXPECT_EQ(register_class(R_RIP), 0u);
}

// The parser's shortcut for data items: a plain number or string with the
// ',' or end after it is taken whole; anything else is left untouched for
// the full scan, which must see the position unmoved.
TEST(Scanner, PlainItemsAreTakenWholeOrNotAtAll) {
  struct item_case {
    const char* line;
    int bits;
    bool taken;
    bool is_string;
    int64_t value;
    const char* text;
    int end;  // the token after the item
  };
  // A leading minus may have spaces around it, but a second one is refused. Suffixed, dollar and
  // floating-point numbers are left to the full scan, as is 9999999999, which does not fit 32 bits
  // and needs the overflow warning. "5 6" is refused because neither a comma nor the end follows
  // the 5.
  const item_case cases[] = {
      {"5,6", 32, true, false, 5, "", ','},
      {"  -  7 ;c", 32, true, false, -7, "", TK_END},
      {"-0x80000000", 32, true, false, INT32_MIN, "", TK_END},
      {"-0x80000000", 64, true, false, -0x80000000LL, "", TK_END},
      {"0xffffffff\t,", 32, true, false, -1, "", ','},
      {"'a,b' , 1", 32, true, true, 0, "a,b", ','},
      {"\"\"", 32, true, true, 0, "", TK_END},
      {"5h,", 32, false, false, 0, "", 0},
      {"1.5", 32, false, false, 0, "", 0},
      {"5 + 1", 32, false, false, 0, "", 0},
      {"- x", 32, false, false, 0, "", 0},
      {"--5", 32, false, false, 0, "", 0},
      {"\"open", 32, false, false, 0, "", 0},
      {"9999999999", 32, false, false, 0, "", 0},
      {"$10", 32, false, false, 0, "", 0},
      {"5 6", 32, false, false, 0, "", 0},
      {"'ab'cd", 32, false, false, 0, "", 0},
  };
  for (const item_case& c : cases) {
    eval_set_value_bits(c.bits);
    std::string line = c.line;
    line_scan_pos = line.data();
    plain_item item{};
    token end;
    // Presetting TK_NONE makes sure the type checked below was written by the call.
    end.type = TK_NONE;
    const bool taken = line_scan_plain_item(&item, &end);
    ASSERT_EQ(taken, c.taken) << c.line;
    if (!taken) {
      EXPECT_EQ(line_scan_pos, line.data()) << c.line;
      continue;
    }
    EXPECT_EQ(end.type, c.end) << c.line;
    EXPECT_EQ(item.is_string, c.is_string) << c.line;
    if (c.is_string) {
      // The string is built from pointer and length, so the check does not rely on a terminator
      // after the text.
      EXPECT_EQ(std::string(item.text, item.text_len), c.text) << c.line;
    } else {
      EXPECT_EQ(item.value, c.value) << c.line;
    }
  }
  eval_set_value_bits(32);

  // A count before a word ("times 4 db"): taken only when a word follows.
  struct count_case {
    const char* line;
    bool taken;
    int64_t value;
    size_t rest;  // where the position is left
  };
  // On success the position stays on the blank after the number, so the word is scanned next: in "
  // 0x10\tdd" the tab is at offset 5. Refused lines expect offset 0, the unmoved start.
  const count_case counts[] = {
      {"4 db 0", true, 4, 1},   {" 0x10\tdd", true, 16, 5},
      {"4+1 db", false, 0, 0},  {"4", false, 0, 0},
      {"(4) db", false, 0, 0},  {"4h db", false, 0, 0},
      {"4 ,db", false, 0, 0},
  };
  for (const count_case& c : counts) {
    std::string line = c.line;
    line_scan_pos = line.data();
    int64_t value = -1;
    ASSERT_EQ(line_scan_number_before_word(&value), c.taken) << c.line;
    EXPECT_EQ(line_scan_pos, line.data() + c.rest) << c.line;
    if (c.taken) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
  line_scan_reset();
}

// What may follow a register in an address for the parser to skip the
// evaluator: "]" or a plain displacement and "]"; anything else leaves the
// position where it was.
TEST(Scanner, AddressEndsAreTakenWholeOrNotAtAll) {
  struct end_case {
    const char* text;
    int bits;
    int form;  // 0: not taken
    int64_t displacement;
  };
  // Form 1 is a bare bracket and form 2 a displacement, even when that is zero as in "-0]". At 32
  // bits +4294967295 has all bits set and becomes -1; at 64 bits it stays as written. Just one
  // sign is accepted, so "+-1]" goes to the evaluator.
  const end_case cases[] = {
      {"]", 32, 1, 0},
      {" + 4 ], eax", 32, 2, 4},
      {"-20]", 32, 2, -20},
      {"-0x80000000]", 32, 2, INT32_MIN},
      {"-0x80000000]", 64, 2, -0x80000000LL},
      {"+4294967295]", 32, 2, -1},
      {"+4294967295]", 64, 2, 4294967295LL},
      {"-0]", 32, 2, 0},
      {"+ebx]", 32, 0, 0},
      {"+4*2]", 32, 0, 0},
      {"+4", 32, 0, 0},
      {":[bx]", 32, 0, 0},
      {"+-1]", 32, 0, 0},
      {"+1.5]", 32, 0, 0},
      {"+4h]", 32, 0, 0},
      {"+99999999999]", 32, 0, 0},
  };
  for (const end_case& c : cases) {
    eval_set_value_bits(c.bits);
    std::string line = c.text;
    line_scan_pos = line.data();
    int64_t displacement = 12345;
    token close;
    close.type = TK_NONE;
    ASSERT_EQ(line_scan_address_end(&displacement, &close), c.form) << c.text;
    if (!c.form) {
      EXPECT_EQ(line_scan_pos, line.data()) << c.text;
      continue;
    }
    EXPECT_EQ(close.type, ']') << c.text;
    // The closing bracket is consumed too. In " + 4 ], eax" it is at offset 5, so the position
    // ends at 6, on the comma.
    EXPECT_EQ(line_scan_pos, line.data() + line.find(']') + 1) << c.text;
    // A bare bracket has no displacement to compare, so the output is checked for form 2 alone.
    if (c.form == 2) {
      EXPECT_EQ(displacement, c.displacement) << c.text << " in " << c.bits;
    }
  }
  eval_set_value_bits(32);
}
