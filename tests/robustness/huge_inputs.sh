#!/usr/bin/env bash
# Sources of pathological size: megabyte lines, a line without end,
# 100,000 nested parentheses, 100,000-character names, a million labels,
# 100,000 nested %if, a 256 MB reservation, and 64 KB of binary garbage in
# every output format.
# usage: huge_inputs.sh VEKT
. "$(dirname "$0")/lib.sh"
command -v timeout >/dev/null || { echo "SKIP: timeout not found"; exit 77; }

# A line of 6 MB: 3,000,000 bytes of data, through both line sources.
python3 -c "print('db ' + '7,' * 2999999 + '7')" >long.asm
for mode in "" "-a"; do
  rm -f out.bin
  run 120 $mode long.asm -o out.bin
  expect_status 0 "6 MB line $mode"
  [ "$(stat -c %s out.bin 2>/dev/null)" = 3000000 ] || fail "6 MB line $mode: output size $(stat -c %s out.bin 2>/dev/null)"
  [ "$(head -c 4 out.bin | od -An -tx1 | tr -d ' ')" = 07070707 ] || fail "6 MB line $mode: wrong bytes"
done

# A source without line ends: endless zeros, as the file itself, through
# both line sources, and as an include file.
if [ -c /dev/zero ]; then
  printf '%%include "/dev/zero"\n' >zeros.asm
  for args in "/dev/zero" "-a /dev/zero" "zeros.asm"; do
    rm -f out.bin
    run 60 $args -o out.bin
    expect_status 1 "endless line ($args)"
    expect_stderr "/dev/zero:1: fatal: source line exceeds 64 MB" "endless line ($args)"
    [ -e out.bin ] && fail "endless line ($args): output left behind"
  done
fi

# A comment of 8 MB after an instruction.
python3 -c "print('nop ; ' + 'x' * 8000000); print('inc ax')" >comment.asm
run 60 comment.asm -o out.bin
expect_status 0 "8 MB comment"
[ "$(od -An -tx1 out.bin | tr -d ' \n')" = 9040 ] || fail "8 MB comment: output $(od -An -tx1 out.bin)"

# 100,000 nested parentheses, closed and unclosed: the evaluator refuses
# the depth instead of overflowing its stack.
python3 -c "print('db ' + '(' * 100000 + '1' + ')' * 100000)" >parens.asm
python3 -c "print('mov ax, [' + '(' * 100000 + 'bx')" >open_parens.asm
for f in parens open_parens; do
  rm -f out.bin
  run 60 -a $f.asm -o out.bin
  expect_status 1 "$f"
  expect_stderr "$f.asm:1: error: expression too deeply nested" "$f"
  [ -e out.bin ] && fail "$f: output left behind"
done

# A 100,000-character label: longer than the symbol table stores.
python3 -c "n = 'a' * 100000; print(n + ': nop'); print('jmp ' + n)" >long_name.asm
rm -f out.bin
run 60 long_name.asm -o out.bin
expect_status 1 "100,000-character name"
case "$err" in
  "long_name.asm:1: error: symbol name longer than 4095 characters"*) ;;
  *) fail "100,000-character name: stderr was $(head -c 300 stderr.txt)" ;;
esac
[ -e out.bin ] && fail "100,000-character name: output left behind"

# A million distinct labels, the last one used: assembles, in bounded time.
python3 -c "
for i in range(1000000): print('l%d: db %d' % (i, i & 0xff))
print('dd l999999')" >labels.asm
rm -f out.bin
run 300 -a labels.asm -o out.bin
expect_status 0 "10^6 labels"
[ "$(stat -c %s out.bin 2>/dev/null)" = 1000004 ] || fail "10^6 labels: output size $(stat -c %s out.bin 2>/dev/null)"
[ "$(tail -c 4 out.bin | od -An -tx1 | tr -d ' ')" = 3f420f00 ] || fail "10^6 labels: dd l999999 is $(tail -c 4 out.bin | od -An -tx1)"

# 100,000 nested %if blocks around one instruction.
python3 -c "print('%if 1\n' * 100000 + 'nop\n' + '%endif\n' * 100000, end='')" >ifs.asm
rm -f out.bin
run 120 ifs.asm -o out.bin
expect_status 0 "100,000 nested %if"
[ "$(od -An -tx1 out.bin | tr -d ' \n')" = 90 ] || fail "100,000 nested %if: output $(od -An -tx1 out.bin)"

# 256 MB reserved in the code section of a flat binary: written as zeros,
# but never held in memory (the run stays far below the output's size).
printf 'resb 0x10000000\nnop\n' >reserve.asm
rm -f out.bin
peak_kb=$(python3 -c "
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)" "$vekt" reserve.asm -o out.bin)
[ "$(stat -c %s out.bin 2>/dev/null)" = 268435457 ] || fail "256 MB reservation: output size $(stat -c %s out.bin 2>/dev/null)"
[ "$(tail -c 2 out.bin | od -An -tx1 | tr -d ' ')" = 0090 ] || fail "256 MB reservation: wrong bytes at the end"
[ "$peak_kb" -lt 131072 ] || fail "256 MB reservation: $peak_kb KB of memory"
rm -f out.bin

# 64 KB of binary garbage through the preprocessor and every output format:
# errors, never a crash, and no output left behind after them.
python3 -c "
import random, sys
r = random.Random(13)
sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(65536)))" >garbage.asm
for fmt in bin aout aoutb coff elf as86 obj win32 klx ieee; do
  rm -f out.o
  run 120 -f $fmt garbage.asm -o out.o
  [ "$status" = 1 ] || fail "garbage as $fmt: status $status"
  [ -e out.o ] && fail "garbage as $fmt: output left behind"
done

finish
