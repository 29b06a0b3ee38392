#!/usr/bin/env bash
# Peak resident memory of one large run of zeros in every output format:
#   bash bench/output_memory.sh [VEKT] [COUNT]
# COUNT (default 200000000) bytes come from "times COUNT db 0"; a format's
# figure should stay near the flat binary's, which holds every byte once.
set -euo pipefail
vekt=$(realpath "${1:-build/vekt}")
count=${2:-200000000}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'times %s db 0\n' "$count" >zeros.asm
printf '%-8s %12s %10s\n' format "peak RSS KB" seconds
for format in bin elf coff win32 obj aout aoutb as86 klx ieee; do
  for debug in "" -g; do
    [ -n "$debug" ] && [ "$format" != obj ] && [ "$format" != ieee ] && continue
    /usr/bin/time -f "%M %e" -o time.txt "$vekt" $debug -f "$format" zeros.asm -o out ||
      echo "$format$debug failed" >&2
    read -r rss seconds <time.txt
    printf '%-8s %12s %10s\n' "$format$debug" "$rss" "$seconds"
    rm -f out
  done
done
