#!/bin/bash
# Runs one golden case of a tool and compares what it did with what the case
# expects.
#
#   run_golden.sh <program> <argv0> <case-directory>
#
# A case directory holds its input files and:
#   args          one run per line: the arguments, in shell syntax (an empty
#                 line is a run without arguments); every run must give the
#                 same result
#   expected.out  standard output (absent: must be empty)
#   expected.err  standard error (absent: must be empty)
#   status        exit status (absent: 0)
#   env           optional lines NAME=value for the environment
#   setup         optional shell code run first, to make inputs that cannot
#                 be kept as files (long lines, directories)
#   stdout_to     optional path to send standard output to instead (its
#                 content is then not compared)
# The program runs in a copy of the case directory, with the name <argv0>.
set -u
prog=$1
case $prog in /*) ;; *) prog=$PWD/$prog ;; esac
name=$2
case_dir=$3

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cp -R "$case_dir"/. "$work"/
cd "$work" || exit 1

export TZ=UTC SOURCE_DATE_EPOCH=1009015200 LC_ALL=C
if [ -f env ]; then
  set -a
  . ./env
  set +a
fi
if [ -f setup ]; then
  . ./setup || { echo "setup failed"; exit 1; }
fi

want_status=0
[ -f status ] && want_status=$(cat status)
want_out=/dev/null
[ -f expected.out ] && want_out=expected.out
want_err=/dev/null
[ -f expected.err ] && want_err=expected.err
out_target=
[ -f stdout_to ] && out_target=$(cat stdout_to)

if [ ! -f args ]; then
  echo "case has no args file"
  exit 1
fi

failed=0
runs=0
while IFS= read -r line || [ -n "$line" ]; do
  runs=$((runs + 1))
  eval "argv=($line)"
  if [ -n "$out_target" ]; then
    (exec -a "$name" "$prog" "${argv[@]}") >"$out_target" 2>.err </dev/null
  else
    (exec -a "$name" "$prog" "${argv[@]}") >.out 2>.err </dev/null
  fi
  status=$?
  if [ "$status" != "$want_status" ]; then
    echo "[$line]: exit status $status, expected $want_status"
    failed=1
  fi
  if [ -z "$out_target" ] && ! diff -u "$want_out" .out; then
    echo "[$line]: standard output differs"
    failed=1
  fi
  if ! diff -u "$want_err" .err; then
    echo "[$line]: standard error differs"
    failed=1
  fi
done <args

if [ "$runs" = 0 ]; then
  echo "case has no runs"
  exit 1
fi
exit $failed
