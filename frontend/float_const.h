// Decimal floating-point constants to IEEE single, double and x87 extended
// bytes, with integer arithmetic only (independent of the host's FPU).
#pragma once

#include <cstdint>

#include "core/diagnostics.h"

// text: the constant without its sign; sign < 0 makes it negative; size 4,
// 8 or 10 bytes are written to result, little-endian.  1 on success, 0 after
// an error was reported (result then holds zeros).
int float_const(const char* text, int sign, uint8_t* result, int size,
                report_fn report);
