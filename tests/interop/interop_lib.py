"""Shared helpers for Python interop scripts:

    import os, sys
    sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
    from interop_lib import require_tool, VEKT
"""

import os
import shutil
import sys

SKIP_STATUS = 77
VEKT = os.environ.get("VEKT", "")


def require_tool(*tools):
    """Exits 77 (skipped) with "SKIP: <tool> not found" for a missing tool."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} not found")
            sys.exit(SKIP_STATUS)


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)
