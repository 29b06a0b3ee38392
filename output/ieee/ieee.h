// The IEEE-695 writer in the ASCII form read by the LADsoft tool chain,
// with its LADsoft debug format ("ladsoft"; "null" turns debug records off).
#pragma once

#include "output/formats.h"

out_format* ieee_output_format();
debug_format* ladsoft_debug_format();
