#!/usr/bin/env bash
# Builds vekt and its tests twice and runs every test in both builds:
#   build-tests/plain  g++, RelWithDebInfo
#   build-tests/asan   clang++-14 (g++ when absent), AddressSanitizer and
#                      UndefinedBehaviorSanitizer
# Exit status 0 only when both builds pass.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

build_and_test() {
  local dir=$1
  shift
  echo "=== $dir"
  cmake -S "$root" -B "$dir" "$@" &&
    cmake --build "$dir" -j "$jobs" &&
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

sanitizer_compiler=()
if command -v clang++-14 >/dev/null 2>&1; then
  sanitizer_compiler=(-DCMAKE_CXX_COMPILER=clang++-14)
fi

status=0
build_and_test "$root/build-tests/plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=g++ || status=1
build_and_test "$root/build-tests/asan" -DCMAKE_BUILD_TYPE=Debug \
  -DVEKT_SANITIZE=ON "${sanitizer_compiler[@]}" || status=1
if [ "$status" -ne 0 ]; then
  echo "FAILED: see the ctest output above" >&2
fi
exit "$status"
