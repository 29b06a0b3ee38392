// Mnemonics that a misspelt word was probably meant to be: for the hints
// after "instruction expected" and for labels that look like instructions.
#pragma once

// The mnemonic nearest to word (case ignored) within a small edit distance
// (one edit for words of up to three characters, two for longer ones; a
// swap of neighbours counts as one edit), or null.  Conditional forms
// (jnz, cmovge, setb...) are candidates too.
const char* nearest_mnemonic(const char* word);

// A mnemonic that word, a label alone on its line, looks like: one slip
// of the fingers away (neighbours swapped, a letter doubled, extra or left
// out, or in words of six letters or more typed wrong after the first), or the mnemonic
// followed by one or two stray letters (lodsbb, cldx).  Null for words that do not read as a misspelt instruction:
// shorter than three characters, holding other than letters and digits,
// or ending in a digit (loop1 is a numbered label, not a typo).
const char* mnemonic_lookalike(const char* word);
