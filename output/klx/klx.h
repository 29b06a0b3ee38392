// The KELUX2 object writer: a header of typed records (relocations,
// imports, exports, libraries, BSS size) followed by numbered segments.
#pragma once

#include "output/formats.h"

out_format* klx_output_format();
