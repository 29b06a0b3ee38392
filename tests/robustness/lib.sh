# Shared by the robustness scripts: a scratch directory, a time limit for
# every run and a failure count.
set -u
vekt="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run LIMIT_SECONDS ARGS...: vekt with its output in $status, $out, $err.
run() {
  local limit="$1"
  shift
  timeout "$limit" "$vekt" "$@" >stdout.txt 2>stderr.txt
  status=$?
  out="$(cat stdout.txt)"
  err="$(cat stderr.txt)"
  [ "$status" = 124 ] && fail "vekt $* did not end within $limit s"
  # Sanitizer reports use their own status; any of them is a failure.
  grep -q 'Sanitizer\|runtime error' stderr.txt && fail "vekt $*: sanitizer report: $(head -3 stderr.txt)"
  return 0
}

expect_status() {
  [ "$status" = "$1" ] || fail "$2: status $status, expected $1; stderr: $(head -c 300 stderr.txt)"
}

expect_stderr() {
  [ "$err" = "$1" ] || fail "$2: stderr was: $(head -c 300 stderr.txt)"
}

finish() {
  [ "$failures" = 0 ] && echo "all passed"
  exit $((failures > 0))
}
