// The OMF object writer (DOS and OS/2 linkers) and its Borland debug format.
#pragma once

#include "output/formats.h"

out_format* obj_output_format();
debug_format* borland_debug_format();
