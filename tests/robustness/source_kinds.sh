#!/usr/bin/env bash
# Sources that can be read only once (a FIFO, standard input, a process
# substitution) assemble as the file does over several passes; a directory
# as source, include or INCBIN file is refused with the system's reason.
# usage: source_kinds.sh VEKT
. "$(dirname "$0")/lib.sh"
for tool in mkfifo timeout cmp; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done

# Forward references, an include and optimisation passes: every pass must
# see the whole source again.
printf 'mov ax, 1\n' >part.inc
cat >src.asm <<'EOF'
        jmp near later
%include "part.inc"
%rep 40
        db 0
%endrep
later:  jmp earlier
earlier: dw later, $$
EOF
# The plain source (-a) gets the same without preprocessor directives.
printf '        jmp near later\n        mov ax, 1\nlater:  jmp earlier\nearlier: dw later, $$\n' >plain.asm
for opts in "" "-O3" "-a"; do
  [ "$opts" = -a ] && cp plain.asm src.asm
  "$vekt" $opts src.asm -o ref.bin || fail "$opts: from the file"
  rm -f fifo && mkfifo fifo
  (cat src.asm >fifo &)
  run 10 $opts fifo -o fifo.bin
  expect_status 0 "$opts: from a FIFO"
  cmp -s fifo.bin ref.bin || fail "$opts: a FIFO gives another object"
  timeout 30 "$vekt" $opts - -o stdin.bin <src.asm || fail "$opts: from standard input"
  cmp -s stdin.bin ref.bin || fail "$opts: standard input gives another object"
  cat src.asm | timeout 30 "$vekt" $opts - -o pipe.bin || fail "$opts: from a pipe"
  cmp -s pipe.bin ref.bin || fail "$opts: a pipe gives another object"
  run 10 $opts <(cat src.asm) -o subst.bin
  expect_status 0 "$opts: from a process substitution"
  cmp -s subst.bin ref.bin || fail "$opts: a process substitution gives another object"
done

# A directory, wherever it is named: the message the file would get, and
# the system's reason as a note.
mkdir adir
printf '%%include "adir"\n' >inc_dir.asm
printf 'incbin "adir"\n' >incbin_dir.asm
reason="adir: Is a directory"
for case in "adir|vekt: |fatal: unable to open input file \`adir'" \
            "-a adir|vekt: |fatal: unable to open input file \`adir'" \
            "-e adir|vekt: |fatal: unable to open input file \`adir'" \
            "inc_dir.asm|inc_dir.asm:1: |fatal: unable to open include file \`adir'" \
            "incbin_dir.asm|incbin_dir.asm:1: |error: \`incbin': unable to open file \`adir'"; do
  IFS='|' read -r args where message <<<"$case"
  run 10 $args -o dir.out
  expect_status 1 "$args"
  expect_stderr "$where$message
${where}note: $reason" "$args"
  [ -e dir.out ] && fail "$args: output left behind"
done
# A directory of that name on the include path as well.
mkdir -p lib/adir
printf '%%include "adir"\n' >path_dir.asm
run 10 -Ilib/ path_dir.asm -o dir.out
expect_stderr "path_dir.asm:1: fatal: unable to open include file \`adir'
path_dir.asm:1: note: $reason" "a directory on the include path too"

finish
