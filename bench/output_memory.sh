#!/usr/bin/env bash
# Peak resident memory of one large run of zeros in every output format:
#   bash bench/output_memory.sh [VEKT] [COUNT]
# COUNT (default 200000000) bytes come from "times COUNT db 0"; a format's
# figure should stay near the flat binary's, which holds every byte once.
# The -g runs of obj and ieee use a tenth of COUNT: ieee's line records
# (one per output call, which the format asks for) take gigabytes else.
set -euo pipefail
vekt=$(realpath "${1:-build/vekt}")
count=${2:-200000000}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# OMF refuses a 16-bit segment over 64 KB: obj gets a 32-bit one.
for kind in "" _obj; do
  header=""
  [ -n "$kind" ] && header='segment data use32\n'
  printf "${header}times %s db 0\n" "$count" >zeros$kind.asm
  printf "${header}times %s db 0\n" "$((count / 10))" >zeros_g$kind.asm
done
printf '%-14s %12s %10s\n' format "peak RSS KB" seconds
for format in bin elf coff win32 obj aout aoutb as86 klx ieee; do
  for debug in "" -g; do
    [ -n "$debug" ] && [ "$format" != obj ] && [ "$format" != ieee ] && continue
    source=zeros
    [ -n "$debug" ] && source=zeros_g
    [ "$format" = obj ] && source=${source}_obj
    source=$source.asm
    /usr/bin/time -f "%M %e" -o time.txt "$vekt" $debug -f "$format" "$source" -o out ||
      echo "$format$debug failed" >&2
    read -r rss seconds <time.txt
    printf '%-14s %12s %10s\n' "$format$debug${debug:+ (1/10)}" "$rss" "$seconds"
    rm -f out
  done
done
