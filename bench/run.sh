#!/usr/bin/env bash
# Times vekt on a generated source (see README.md).
#   bench/run.sh [VEKT] [LINES]
# VEKT defaults to build/vekt, LINES to 1000000.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
vekt=${1:-$here/../build/vekt}
lines=${2:-1000000}
work=$(mktemp -d "${TMPDIR:-/tmp}/vekt-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 "$here/gen_source.py" "$lines" "$work/big.asm"
echo "source: $lines lines, $(wc -c <"$work/big.asm") bytes"

# Preprocess-only with the plain line source: reading, position tracking
# and "%line" output.
TIMEFORMAT="plain source, -a -e:      %R s"
time "$vekt" -a -e "$work/big.asm" -o "$work/plain.i"
# The same through the macro preprocessor.
TIMEFORMAT="preprocessor, -e:         %R s"
time "$vekt" -e "$work/big.asm" -o "$work/pp.i"
# A whole assembly into a flat binary.
TIMEFORMAT="assembly, -f bin:         %R s"
time "$vekt" -f bin "$work/big.asm" -o "$work/big.bin"
