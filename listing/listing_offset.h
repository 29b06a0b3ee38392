// Side channel from the pass loop to the listing generator.
#pragma once

#include <cstdint>

// The offset at which the line just fetched starts.  An "<incbin>" or
// "<rept>" marker that opens an empty data column shows this offset, since
// no byte of the line has told the listing where the line lies.
void listing_line_offset(int32_t offset);
