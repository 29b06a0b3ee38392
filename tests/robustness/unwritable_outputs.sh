#!/usr/bin/env bash
# Outputs that cannot be written: a full device, an impossible path, a pipe,
# the source itself; and response files that are written to while they are
# read.
# usage: unwritable_outputs.sh VEKT
. "$(dirname "$0")/lib.sh"
for tool in mkfifo timeout; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done
[ -c /dev/full ] || { echo "SKIP: /dev/full not found"; exit 77; }
printf 'nop\n' >ok.asm
printf 'nop\nfoo bar baz\n' >bad.asm

# Preprocessed output onto a full disk: status 1 and no file left.  The
# output is a link to /dev/full, so that removing it removes the link.
for mode in -e; do
  ln -sf /dev/full out.txt
  run 30 $mode ok.asm -o out.txt
  expect_status 1 "$mode to a full disk"
  expect_stderr "vekt: fatal: unable to write output file \`out.txt'
vekt: note: out.txt: No space left on device" "$mode to a full disk"
  [ -e out.txt ] || [ -L out.txt ] && fail "$mode to a full disk: output left behind"
done
# Every object writer onto a full disk: status 1 and no file left.
printf 'section .text\nglobal start\nstart: nop\n' >obj.asm
for format in bin elf coff win32 obj aout aoutb as86 klx ieee; do
  ln -sf /dev/full out.o
  run 30 -f "$format" obj.asm -o out.o
  expect_status 1 "-f $format to a full disk"
  case "$err" in
    *"vekt: fatal: error writing "*"output file"*) ;;
    *) fail "-f $format to a full disk: got \`$err'" ;;
  esac
  [ -e out.o ] || [ -L out.o ] && fail "-f $format to a full disk: output left behind"
done
# A listing onto a full disk fails the run, and neither file is left.
ln -sf /dev/full out.lst
run 30 -f elf obj.asm -o out.o -l out.lst
expect_status 1 "listing to a full disk"
expect_stderr "vekt: error: unable to write listing file \`out.lst'" "listing to a full disk"
[ -e out.o ] || [ -e out.lst ] || [ -L out.lst ] && fail "listing to a full disk: output left behind"
for mode in -e -M; do
  timeout 30 "$vekt" $mode ok.asm >/dev/full 2>stderr.txt
  status=$?
  err="$(cat stderr.txt)"
  expect_status 1 "$mode to a full standard output"
  expect_stderr "vekt: fatal: unable to write to standard output
vekt: note: standard output: No space left on device" "$mode to a full standard output"
done

# An output or listing that names the source itself, under any spelling,
# is refused before anything is opened: the source stays as it was.
ln -sf ok.asm alias.asm
for args in "ok.asm -o ok.asm" "-e ok.asm -o ./ok.asm" "-f elf ok.asm -o alias.asm" \
            "ok.asm -o other.bin -l ok.asm"; do
  rm -f other.bin
  run 30 $args
  expect_status 1 "$args"
  case "$err" in
    "vekt: fatal: "*" file \`"*"' would overwrite the input file \`ok.asm'") ;;
    *) fail "$args: got \`$err'" ;;
  esac
  [ "$(cat ok.asm)" = nop ] || fail "$args: the source was changed"
  [ -e other.bin ] && fail "$args: output left behind"
done

# An output path in a directory that does not exist.
run 30 ok.asm -o no/such/dir/out.bin
expect_status 1 "unopenable output"
expect_stderr "vekt: fatal: unable to open output file \`no/such/dir/out.bin'
vekt: note: no/such/dir/out.bin: No such file or directory" "unopenable output"

# An output that is not a regular file is never deleted after an error:
# here a named pipe (with a reader, so that it can be opened).
mkfifo pipe.bin
cat pipe.bin >/dev/null &
reader=$!
run 30 -a bad.asm -o pipe.bin
expect_status 1 "errors with a pipe as output"
[ -p pipe.bin ] || fail "errors with a pipe as output: the pipe was deleted"
wait "$reader"

# A line file and a word file that name themselves as the error stream
# (-E): a response file is an input, so the message file is refused and
# the response file stays as it was.
for kind in line word; do
  if [ "$kind" = line ]; then
    { printf -- '-E\nresp\n'; for i in $(seq 300); do echo -q; done; } >resp
    args=(-@ resp ok.asm)
  else
    { printf -- '-E resp\n'; for i in $(seq 300); do echo -q; done; } >resp
    args=(@resp ok.asm)
  fi
  cp resp resp.orig
  run 30 "${args[@]}"
  expect_status 1 "$kind file that is the error stream"
  expect_stderr "vekt: fatal: message file \`resp' would overwrite the input file \`resp'
type \`vekt -h' for help" "$kind file that is the error stream"
  cmp -s resp resp.orig || fail "$kind file that is the error stream: the file was changed"
done

# Word and line files that are the error stream opened before them never
# read its reports back: each reading would add the reports of the last
# (150 of them, more than the stream buffers), doubling the file for every
# argument naming it.  The stream is written under a temporary name, so the
# file is not there yet: each -@ reports that once, with its reason.
bad=()
for i in $(seq 150); do bad+=(-q); done
for form in @log "-@ log"; do
  words=()
  for i in $(seq 30); do words+=($form); done
  rm -f log
  (ulimit -f 20000; trap '' XFSZ; timeout 30 "$vekt" -E log "${bad[@]}" "${words[@]}" ok.asm >/dev/null 2>&1)
  status=$?
  expect_status 1 "$form naming the error stream"
  [ "$(grep -c . log)" -le 250 ] || fail "$form naming the error stream: $(grep -c . log) lines of reports"
done

finish
