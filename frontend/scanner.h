// The token scanner: cuts one source line into tokens for the parser, the
// evaluator and the directive handlers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/expr.h"
#include "frontend/token.h"

// Where the next token is read.  Callers point it at the text before the
// first token; a caller that looks ahead saves it and restores it.
extern char* line_scan_pos;

// Reads the next token into tok and returns its kind.  scan_state is unused:
// it gives the scanner the shape of every token supplier (scan_fn).
int line_scan(void* scan_state, token* tok);

// Reads the next token into tok when it is ',' or the end of the line and
// returns true; otherwise returns false with the scan position unmoved.
// The parser's test after every data item, without a full scan.
bool line_scan_item_end(token* tok);

// A data item that is a lone number (plain decimal or 0x, after an
// optional '-') or a lone quoted string.
struct plain_item {
  bool is_string;
  int64_t value;     // the number, cut to the value width
  char* text;        // the string's body, in the line
  int text_len;
};

// Reads such an item and the ',' or end of line after it (into end) and
// returns true; otherwise returns false with the scan position unmoved.
// The item and its end are what line_scan would have produced.
bool line_scan_plain_item(plain_item* item, token* end);

// What line_scan_plain_data found: the bytes of one copy of the line, its
// item count, and whether every item was a number.
struct plain_data {
  int64_t size;
  int count;
  bool numbers_only;
};

// Counting stops here: no line of a real program holds a gigabyte of text.
inline constexpr size_t PLAIN_DATA_COUNT_MAX = size_t{1} << 30;

// Reads the rest of a data line of element width bytes when it is made only
// of plain items (as line_scan_plain_item takes them, each followed by ','
// and the last by the end of the line) in 16/32-bit values, and returns true
// with the position at the end of the line.  With out, the bytes are written
// there as the data line produces them (numbers cut to width, strings padded
// with zeros to a multiple of it); a line of more than room bytes, or with a
// number wider than a dword, is declined.  Without out only the size is
// counted.  Otherwise returns false with the scan position unmoved.
bool line_scan_plain_data(int width, uint8_t* out, size_t room,
                          plain_data* data);

// Reads a plain number (decimal or 0x) that a word follows, as the count in
// "times 4 db", and returns true with the position after the number;
// otherwise returns false with the position unmoved.
bool line_scan_number_before_word(int64_t* value);

// After a register in an address, reads "]" (returning 1) or "+ n ]" or
// "- n ]" with n a plain number (returning 2, with n in *displacement,
// negated and cut as an evaluated '-' would), and the ']' into close;
// otherwise returns 0 with the position unmoved.
int line_scan_address_end(int64_t* displacement, token* close);

// Frees the word copies handed out since the last reset (the text of name,
// keyword and float tokens dies here).
void line_scan_reset();

// Frees the copies and the bookkeeping itself (program end).
void line_scan_free();

// Evaluates a whole text with the line scanner while a line may be half
// parsed: the scan position is put back and the parser's word copies are
// left alone.  *complete (when given) tells whether the expression took
// all of the text.  Null evaluator or an evaluation error: null.
expr_term* scan_evaluate_text(evaluator_fn evaluator, const char* text,
                              int* forward, int critical, report_fn report,
                              bool* complete = nullptr);
