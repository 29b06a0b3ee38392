# Shared helpers for interop scripts; source it first:
#   . "$INTEROP_LIB_DIR/lib.sh"
#   require_tool objdump readelf
#   enter_workdir
set -euo pipefail

# Exits 77 (skipped) with "SKIP: <tool> not found" for the first tool that
# is not on PATH.
require_tool() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool not found"
      exit 77
    fi
  done
}

# Makes a fresh directory WORKDIR, removed when the script ends, and
# changes into it.  (Not for use inside $(...): the trap would fire there.)
enter_workdir() {
  WORKDIR=$(mktemp -d "${TMPDIR:-/tmp}/vekt-interop-XXXXXX")
  trap 'rm -rf "$WORKDIR"' EXIT
  cd "$WORKDIR"
}

# Fails the test with a message.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

: "${VEKT:?VEKT must name the vekt program}"
