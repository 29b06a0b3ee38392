// The as86 writer: relocatable objects of the bin86 tool set (as86/ld86,
// version 0.3) for 16-bit x86 code.
#pragma once

#include "output/formats.h"

out_format* as86_output_format();
