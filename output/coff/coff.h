// The i386 COFF writer: DJGPP-style COFF objects ("coff") and Microsoft
// Win32 objects ("win32") from one implementation.
#pragma once

#include "output/formats.h"

out_format* coff_output_format();
out_format* win32_output_format();
