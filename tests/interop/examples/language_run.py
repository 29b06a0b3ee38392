"""The language and preprocessor chapters' programs, built, linked and
run on Linux with the commands the manual gives.  The values printed are
those the chapters state for each constant, operator and macro."""

import os
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from recipe import Run, expect  # noqa: E402

NUMBERS = [31, 31, 31, 31, 511, 511, 10, 0x61, 0x6261, 11, 14,
           (2**32 - 7) // 2, -3, -1, 15, 16, 2, 7, 5, -1, 42, 8, 2, 12, 96]
CONSTANTS = (" ".join(map(str, NUMBERS)) + "\n"
             "strings may use 'either' quote\n"
             "1.5 -0.1 325\n"
             "0.001 6.02214e+23\n"
             "1 -2.5\n").encode()
expect("constants.asm", Run("language").recipe("constants.asm"), CONSTANTS)
print("ok constants.asm")

# Exit status 10: the total 1 + 2 + 3 + 4 that %rep and %assign built.
expect("macros.asm", Run("preproc").recipe("macros.asm", status=10),
       b"Hello from the preprocessor\n"
       b"point_size 8, name_length 4, initial v\n"
       b"x + y is 7\n")
print("ok macros.asm")
