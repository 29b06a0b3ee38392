#!/usr/bin/env bash
# install_prefix.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1 build=$2 source=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vekt-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
  fail "cmake --install: $(cat "$work/install.log")"
[ "$("$work/prefix/bin/vekt" -v)" = "VEKT version 0.98.36 compiled on Jun 10 2003" ] ||
  fail "installed vekt -v"
for tool in stubgen faultlist glossgen; do
  "$work/prefix/bin/$tool" -h >/dev/null || fail "installed $tool -h"
done
for page in vekt stubgen faultlist glossgen; do
  [ -s "$work/prefix/share/man/man1/$page.1" ] || fail "no man page $page.1"
done
# The installed program assembles: a DOS .COM in a few bytes.
printf 'org 100h\nmov ax, 4C00h\nint 21h\n' >"$work/t.asm"
"$work/prefix/bin/vekt" -f bin "$work/t.asm" -o "$work/t.com"
[ "$(od -An -tx1 "$work/t.com" | tr -d ' \n')" = "b8004ccd21" ] || fail "installed vekt output"

# Configuring only: a build of the programs alone finds no use for
# GoogleTest; with the tests on and GoogleTest hidden, the error says what
# to do.
"$cmake" -S "$source" -B "$work/no-tests" -DVEKT_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/no-tests.log" 2>&1 ||
  fail "configure with -DVEKT_TESTS=OFF: $(tail -5 "$work/no-tests.log")"
if "$cmake" -S "$source" -B "$work/tests" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/tests.log" 2>&1; then
  fail "configure with the tests and without GoogleTest succeeded"
fi
grep -q "VEKT_TESTS=OFF" "$work/tests.log" || fail "no hint: $(tail -5 "$work/tests.log")"
echo "all passed"
