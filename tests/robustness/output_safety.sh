#!/usr/bin/env bash
# What a run leaves behind when it is interrupted, when two runs write one
# file, and when an output names one of the run's inputs: the old file
# exactly as it was or the complete new one, and never a temporary.
# usage: output_safety.sh VEKT
. "$(dirname "$0")/lib.sh"
for tool in timeout cmp; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done

# Nothing but the files named here may be left in the directory.
expect_files() {
  local listed
  listed="$(ls -A | sort | tr '\n' ' ')"
  [ "$listed" = "$1 " ] || fail "$2: directory holds $listed"
}

# About two seconds of work in a plain build, longer with sanitizers.
printf '%%rep 1200000\nnop\nmov eax, [ebx+4*ecx+100]\n%%endrep\n' >long.asm
printf 'section .text\nglobal start\nstart: ret\n' >old.asm
"$vekt" -f elf old.asm -o obj.o -l obj.lst || fail "old object"
cp obj.o obj.o.orig
cp obj.lst obj.lst.orig

# SIGINT and SIGTERM at a random point: the object and the listing stay as
# they were, no temporary is left, and vekt dies by the signal itself.
for sig in INT TERM HUP; do
  delay="0.$((RANDOM % 8 + 1))"
  timeout -s "$sig" --preserve-status "$delay" "$vekt" -f elf long.asm -o obj.o -l obj.lst \
    2>stderr.txt
  status=$?
  case $sig in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
  expect_status "$want" "SIG$sig after $delay s"
  cmp -s obj.o obj.o.orig || fail "SIG$sig after $delay s: the object changed"
  cmp -s obj.lst obj.lst.orig || fail "SIG$sig after $delay s: the listing changed"
  expect_files "long.asm obj.lst obj.lst.orig obj.o obj.o.orig old.asm stderr.txt" "SIG$sig"
done
rm -f obj.* stderr.txt long.asm old.asm

# Two runs writing one path at the same time: one complete object wins.
printf 'db "first"\n%%rep 300000\nnop\n%%endrep\n' >one.asm
printf 'db "second"\n%%rep 300000\ninc eax\ndec eax\n%%endrep\n' >two.asm
"$vekt" one.asm -o one.ref && "$vekt" two.asm -o two.ref || fail "reference objects"
for round in 1 2 3; do
  "$vekt" one.asm -o shared.bin & first=$!
  "$vekt" two.asm -o shared.bin & second=$!
  wait $first || fail "concurrent run 1 failed"
  wait $second || fail "concurrent run 2 failed"
  cmp -s shared.bin one.ref || cmp -s shared.bin two.ref || fail "concurrent runs: a mixed object"
done
expect_files "one.asm one.ref shared.bin two.asm two.ref" "concurrent runs"
rm -f ./*

# An output naming an input met only during the run (an include, an
# INCBIN file, a response file) is refused at the end: the input stays
# byte for byte, and no file of the run is left.
mkdir sub
printf 'nop\n' >sub/inc.asm
printf '%%include "inc.asm"\nincbin "data.bin"\n' >main.asm
printf '\1\2\3' >data.bin
printf -- '-Isub/\n' >args.rsp
ln -s sub/inc.asm alias.inc
for args in "-o sub/inc.asm" "-o alias.inc" "-o data.bin" "-o args.rsp" \
            "-o out.bin -l sub/inc.asm" "-e -o sub/inc.asm" "-o out.bin -E data.bin"; do
  cp sub/inc.asm inc.orig
  cp data.bin data.orig
  cp args.rsp args.orig
  run 30 -@ args.rsp main.asm $args
  expect_status 1 "$args"
  case "$err" in
    "vekt: fatal: "*" file \`"*"' would overwrite the input file \`"*"'") ;;
    *) fail "$args: got \`$err'" ;;
  esac
  cmp -s sub/inc.asm inc.orig && cmp -s data.bin data.orig && cmp -s args.rsp args.orig ||
    fail "$args: an input changed"
  [ -e out.bin ] && fail "$args: output left behind"
  rm -f inc.orig data.orig args.orig
done
expect_files "alias.inc args.rsp data.bin main.asm stderr.txt stdout.txt sub" "refusals"

# The message file named as the source: refused on standard error before
# anything is written.
printf 'nop\n' >x.asm
run 30 -E x.asm x.asm
expect_status 1 "-E x.asm x.asm"
expect_stderr "vekt: fatal: message file \`x.asm' would overwrite the input file \`x.asm'" \
  "-E x.asm x.asm"
[ "$(cat x.asm)" = nop ] || fail "-E x.asm x.asm: the source changed"

# A failed run installs its message file all the same, and removes an old
# object (make must not take it for fresh).
printf 'foo bar\n' >bad.asm
printf 'old' >bad.bin
run 30 -E bad.err bad.asm -o bad.bin
expect_status 1 "errors with -E"
[ -e bad.bin ] && fail "errors: the old object was kept"
grep -q "bad.asm:1: error" bad.err || fail "errors with -E: message file holds $(cat bad.err)"

# -M on failure prints no rule, not even part of one.
printf '%%include "sub/inc.asm"\n%%include "missing.inc"\n' >deps.asm
run 30 -M deps.asm
expect_status 1 "-M with a missing include"
[ -z "$out" ] || fail "-M with a missing include printed \`$out'"

# A new file gets the mode the umask gives; a symbolic link destination is
# followed (the link stays); /dev/stdout is written in place.
printf 'db 1, 2\n' >small.asm
printf 'old' >real.bin
chmod 600 real.bin
ln -s real.bin link.bin
(umask 027 && "$vekt" small.asm -o link.bin) || fail "through a link"
[ -L link.bin ] || fail "the link was replaced"
[ "$(od -An -tx1 real.bin | tr -d ' ')" = 0102 ] || fail "through a link: $(od -An -tx1 real.bin)"
[ "$(stat -c %a real.bin)" = 640 ] || fail "umask 027: mode $(stat -c %a real.bin)"
# An existing file is replaced, not written into: another hard link to it
# keeps the old contents, and no temporary is left beside it.
mkdir replace
printf 'old' >replace/obj.bin
ln replace/obj.bin replace/other.bin
"$vekt" small.asm -o replace/obj.bin || fail "over a linked file"
[ "$(od -An -tx1 replace/obj.bin | tr -d ' ')" = 0102 ] || fail "over a linked file: $(od -An -tx1 replace/obj.bin)"
[ "$(cat replace/other.bin)" = old ] || fail "over a linked file: the other link changed"
[ "$(ls -A replace | tr '\n' ' ')" = "obj.bin other.bin " ] || fail "over a linked file: $(ls -A replace)"
[ "$("$vekt" small.asm -o /dev/stdout | od -An -tx1 | tr -d ' ')" = 0102 ] ||
  fail "to /dev/stdout through a pipe"
"$vekt" small.asm -o /dev/stdout >redirected.bin || fail "to /dev/stdout redirected"
[ "$(od -An -tx1 redirected.bin | tr -d ' ')" = 0102 ] || fail "to /dev/stdout redirected"

finish
