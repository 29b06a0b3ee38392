#include "encoder/templates.h"

// Suffix index -> x86 condition code.  Synonyms share a code (b/c/nae = 2),
// and opposite conditions differ only in bit 0, which the jump-over form of
// a conditional jump relies on.
const uint8_t condition_table[CONDITION_COUNT] = {
    7,  3,  2,  6,  2,  4,  15, 13, 12, 14,  // a ae b be c e g ge l le
    6,  2,  3,  7,  3,  5,  14, 12, 13, 15,  // na nae nb nbe nc ne ng nge nl nle
    1,  11, 9,  5,  0,  10, 10, 11, 8,  4,   // no np ns nz o p pe po s z
};
