// The COFF writer: DJGPP-style COFF objects ("coff"), Microsoft Win32
// objects ("win32") and their x86-64 form ("win64") from one implementation.
#pragma once

#include "output/formats.h"

out_format* coff_output_format();
out_format* win32_output_format();
out_format* win64_output_format();
