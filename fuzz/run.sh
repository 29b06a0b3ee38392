#!/usr/bin/env bash
# Builds the fuzz targets, runs each for a chosen time and reports the
# executions, the coverage and the findings (crash-, leak-, timeout- and
# oom- files under the work directory).
#
#   fuzz/run.sh [--time SECONDS] [--jobs N] [--work DIR] [TARGET[:WORKERS]...]
#   fuzz/run.sh --smoke            # a few seconds per target, for CI
#
# A long run keeps going after a finding (libFuzzer's fork mode, one worker
# per target unless TARGET:WORKERS asks for more; each worker counts as a
# job) unless --stop-on-finding is given; the smoke run stops at the first.
# Exit status: 0 when no target found anything, 1 after a finding (crash,
# leak, timeout, out of memory), 2 when the build failed.  Needs clang++-14 (or CXX set to a clang with libFuzzer).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
time_per_target=600
# Seconds one input may take.  A runaway macro line costs up to a second
# before its limit stops it (far more under the sanitizers), so a smoke run
# that must not fail on slow-but-bounded inputs allows more.
unit_timeout=20
jobs=6
work=""
smoke=0
stop=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_per_target="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --smoke) smoke=1; time_per_target=8; unit_timeout=60; shift ;;
    --stop-on-finding) stop=1; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
all=(line eval preproc asm cmdline stubgen glossgen)
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
declare -A workers
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  workers[${t%%:*}]=1
  [ "$t" != "${t%%:*}" ] && workers[${t%%:*}]="${t#*:}"
  targets[$i]="${t%%:*}"
done
build="${VEKT_FUZZ_BUILD:-$root/build-fuzz}"
[ -z "$work" ] && work="$build/fuzz-work"
cxx="${CXX:-clang++-14}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DVEKT_FUZZ=ON -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 2; }
fi
cmake --build "$build" -j"$jobs" $(printf -- '--target fuzz_%s ' "${targets[@]}") \
  >"$work.build.log" 2>&1 || { mkdir -p "$work"; tail -40 "$work.build.log"; exit 2; }

mkdir -p "$work"
# Scratch files are written for every input: memory is faster than disk.
tmp_base="$work/tmp"
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp_base="$(mktemp -d /dev/shm/vekt-fuzz.XXXXXX)"
python3 "$here/build_corpus.py" "$work/seeds"

dict_of() {
  case "$1" in
    line|eval|preproc|asm) echo "$here/vekt.dict" ;;
    cmdline) echo "$here/cmdline.dict" ;;
    stubgen|glossgen) echo "$here/c.dict" ;;
  esac
}

# The assembler targets unwind out of fatal reports by an exception, which
# skips the frees a process exit would make unnecessary: leak detection is
# kept for the targets where every path returns normally.
leaks_of() {
  case "$1" in
    asm|preproc|cmdline) echo 0 ;;
    *) echo 1 ;;
  esac
}

run_one() {
  local t="$1" dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts" "$tmp_base/$t"
  local mode=()
  if [ "$smoke" = 0 ] && [ "$stop" = 0 ]; then
    mode=(-fork="${workers[$t]}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  local seeds="$work/seeds/$t"
  [ -d "$seeds" ] || seeds=""
  ASAN_OPTIONS="detect_leaks=$(leaks_of "$t"):${ASAN_OPTIONS:-}" \
  VEKT_FUZZ_TMP="$tmp_base/$t" "$build/fuzz/fuzz_$t" "${mode[@]}" "$dir/corpus" $seeds \
    -dict="$(dict_of "$t")" -max_total_time="$time_per_target" \
    -timeout="$unit_timeout" -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=16384 \
    -detect_leaks="$(leaks_of "$t")" -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" >"$dir/log" 2>&1
  echo $? >"$dir/status"
  # Workers killed on a timeout leave their scratch directories behind.
  rm -rf "${tmp_base:?}/$t"
}

start=$(date +%s)
declare -A weight_of  # pid -> workers
busy() {
  local n=0 pid
  for pid in "${!weight_of[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then n=$((n + weight_of[$pid])); else unset "weight_of[$pid]"; fi
  done
  echo "$n"
}
for t in "${targets[@]}"; do
  while [ "$(busy)" -gt 0 ] && [ $(( $(busy) + workers[$t] )) -gt "$jobs" ]; do wait -n; done
  run_one "$t" &
  weight_of[$!]=${workers[$t]}
done
wait

found=0
printf '%-9s %12s %9s %8s %8s  %s\n' target executions exec/s cov ft findings
for t in "${targets[@]}"; do
  dir="$work/$t"
  # Single-process runs end with stat:: lines; fork mode prints "#N: ...".
  execs=$(awk '/^stat::number_of_executed_units:/ {n=$2} END {print n}' "$dir/log")
  [ -z "$execs" ] && execs=$(grep -oE '^#[0-9]+:' "$dir/log" | tail -1 | tr -d '#:')
  rate=$(awk '/^stat::average_exec_per_sec:/ {n=$2} END {print n}' "$dir/log")
  [ -z "$rate" ] && rate=$(grep -oE 'exec/s:? [0-9]+' "$dir/log" | tail -1 | grep -oE '[0-9]+$')
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | awk '{print $2}')
  ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | awk '{print $2}')
  findings=$(ls "$dir/artifacts" 2>/dev/null | grep -E '^(crash|leak|timeout|oom)-' | tr '\n' ' ')
  # Units over 10 s are worth a look but are no finding: some seeds (a
  # million %rep lines) are that slow under the sanitizers.
  slow=$(ls "$dir/artifacts" 2>/dev/null | grep -c '^slow-unit-')
  failed=0
  if [ -n "$findings" ] || [ "$(cat "$dir/status")" != 0 ]; then found=1; failed=1; fi
  [ "$slow" -gt 0 ] && findings="${findings}($slow slow units) "
  printf '%-9s %12s %9s %8s %8s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
    "${findings:-none}$( [ "$(cat "$dir/status")" != 0 ] && echo " (status $(cat "$dir/status"), see $dir/log)")"
  # A CI run leaves no work directory to look into: show the report.
  [ "$smoke" = 1 ] && [ "$failed" = 1 ] && tail -40 "$dir/log"
done
[ "$tmp_base" != "$work/tmp" ] && rm -rf "$tmp_base"
echo "wall time: $(( $(date +%s) - start )) s, $time_per_target s per target, work in $work"
exit $found
